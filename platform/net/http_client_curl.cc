// File: http_client_curl.cc
// The HTTPS client on libcurl. Each request runs on its own easy handle in a
// private multi handle, driven on the calling thread: send() drives it until
// the final answer's head has arrived, read_body() until the body is
// complete; whatever body bytes arrive early are buffered. Destroying the
// answer closes its connection without reading further.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/net/http_client.h"

namespace ovp {
namespace {

using Clock = std::chrono::steady_clock;

// Longest single wait inside the drive loop, so deadlines are re-checked.
constexpr auto kPollSlice = std::chrono::milliseconds(200);

bool curl_ready() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

// A header name must be an HTTP token; a value may hold no control
// character but tab (CR or LF would end the header early).
bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    const bool token = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!token) return false;
  }
  return true;
}

bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

bool iequals_prefix(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto a = static_cast<unsigned char>(line[i]);
    const auto b = static_cast<unsigned char>(prefix[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

// The trust anchors: the caller's own CA file, or those curl was built with,
// named explicitly so that nothing in the environment can swap them.
struct TrustPaths {
  std::string cainfo;
  std::string capath;
};

TrustPaths trust_paths(const HttpClientConfig& config) {
  TrustPaths paths;
  if (!config.ca_file.empty()) {
    paths.cainfo = config.ca_file;  // in place of the system store
    return paths;
  }
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  paths.cainfo = info && info->cainfo ? info->cainfo : "/etc/ssl/certs/ca-certificates.crt";
  paths.capath = info && info->capath ? info->capath : "/etc/ssl/certs";
  return paths;
}

class CurlTransfer;

class CurlResponse final : public HttpResponse {
 public:
  explicit CurlResponse(std::unique_ptr<CurlTransfer> transfer, long status)
      : transfer_(std::move(transfer)), status_(status) {}
  long status() const override { return status_; }
  Result<std::string> read_body(std::chrono::milliseconds timeout) override;

 private:
  std::unique_ptr<CurlTransfer> transfer_;
  long status_;
};

// One request: the easy handle, its multi driver and what has arrived.
class CurlTransfer {
 public:
  CurlTransfer() : multi_(curl_multi_init()), easy_(curl_easy_init()) {}
  ~CurlTransfer() {
    if (multi_ && easy_ && attached_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    curl_slist_free_all(headers_);
  }
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  Status prepare(const HttpClientConfig& config, const TrustPaths& trust, const HttpRequest& request) {
    if (!multi_ || !easy_) return make_error("cannot create a transfer");
    if (!valid_header_name(request.method)) return make_error("invalid request method");
    // Our own Accept replaces curl's; an empty Expect stops "100-continue".
    std::vector<std::pair<std::string, std::string>> lines = {{"Accept", config.accept}, {"Expect", ""}};
    if (config.user_agent) lines.emplace_back("User-Agent", *config.user_agent);
    for (const auto& header : request.headers) lines.emplace_back(header.name, header.value);
    for (const auto& [name, value] : lines) {
      if (!valid_header_name(name) || !valid_header_value(value)) {
        return make_error("invalid header");  // never quotes the value
      }
      // "Name;" is curl's form for a header sent with an empty value.
      const std::string line = value.empty() && name != "Expect" ? name + ";" : name + ": " + value;
      curl_slist* next = curl_slist_append(headers_, line.c_str());
      if (!next) return make_error("out of memory");
      headers_ = next;
    }

    bool ok = true;
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy_, option, value) == CURLE_OK; };
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, config.max_redirects);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_VERBOSE, 0L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_CAINFO, trust.cainfo.c_str());
    set(CURLOPT_CAPATH, trust.capath.empty() ? nullptr : trust.capath.c_str());
    set(CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    if (config.connect_timeout) set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connect_timeout->count()));
    set(CURLOPT_HTTPHEADER, headers_);
    set(CURLOPT_HEADERFUNCTION, &CurlTransfer::on_header);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &CurlTransfer::on_body);
    set(CURLOPT_WRITEDATA, this);
    if (request.method == "GET") {
      set(CURLOPT_HTTPGET, 1L);
    } else {
      if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      set(CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    }
    if (!ok) return make_error("cannot configure the transfer");
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return make_error("cannot start the transfer");
    attached_ = true;
    return {};
  }

  // Drives the transfer until `done()` holds or it ends or `deadline`
  // passes. Fails with a short reason.
  template <class Done>
  Status drive(Clock::time_point deadline, Done done) {
    while (true) {
      int running = 0;
      if (curl_multi_perform(multi_, &running) != CURLM_OK) return make_error("transfer failed");
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
          finished_ = true;
          result_ = msg->data.result;
        }
      }
      if (finished_ && result_ != CURLE_OK) return make_error(curl_easy_strerror(result_));
      if (finished_ && !head_done_) {
        // Ended on a head that looked like a redirect but was not followed.
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status_);
        head_done_ = true;
      }
      if (done()) return {};
      if (finished_) return make_error("the connection ended early");
      const auto now = Clock::now();
      if (now >= deadline) return make_error("timed out");
      const auto wait = std::min<Clock::duration>(deadline - now, kPollSlice);
      const auto ms = std::max<long>(1, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()));
      if (curl_multi_poll(multi_, nullptr, 0, static_cast<int>(ms), nullptr) != CURLM_OK) {
        return make_error("transfer failed");
      }
    }
  }

  bool head_done() const { return head_done_; }
  bool body_done() const { return finished_; }
  long status() const { return status_; }
  std::string take_body() { return std::move(body_); }

 private:
  // Sees every head: 1xx heads and the heads of redirects that curl follows
  // are passed over; the blank line of any other head ends the wait.
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CurlTransfer*>(user);
    const std::string_view line(data, size * count);
    if (iequals_prefix(line, "HTTP/")) {
      self->location_seen_ = false;
    } else if (iequals_prefix(line, "Location:")) {
      const auto value = line.substr(9);
      self->location_seen_ = value.find_first_not_of(" \t\r\n") != std::string_view::npos;
    } else if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &code);
      const bool interim = code >= 100 && code < 200;
      const bool followed = code >= 300 && code < 400 && self->location_seen_;
      if (!interim && !followed) {
        self->status_ = code;
        self->head_done_ = true;
      }
    }
    return size * count;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CurlTransfer*>(user);
    self->body_.append(data, size * count);
    return size * count;
  }

  CURLM* multi_;
  CURL* easy_;
  curl_slist* headers_ = nullptr;
  bool attached_ = false;
  bool head_done_ = false;
  bool location_seen_ = false;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  long status_ = 0;
  std::string body_;
};

Result<std::string> CurlResponse::read_body(std::chrono::milliseconds timeout) {
  if (!transfer_) return make_error("the body was already read");
  // The transfer ends here either way: a body is read once.
  const std::unique_ptr<CurlTransfer> transfer = std::move(transfer_);
  CurlTransfer* raw = transfer.get();
  Status status = raw->drive(Clock::now() + timeout, [raw] { return raw->body_done(); });
  if (!status) return status.error();
  return raw->take_body();
}

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient(HttpClientConfig config, TrustPaths trust) : config_(std::move(config)), trust_(std::move(trust)) {}

  const HttpClientConfig& config() const override { return config_; }

  Result<std::unique_ptr<HttpResponse>> send(const HttpRequest& request) override {
    const auto deadline = Clock::now() + config_.request_timeout;
    auto transfer = std::make_unique<CurlTransfer>();
    if (Status built = transfer->prepare(config_, trust_, request); !built) return built.error();
    CurlTransfer* raw = transfer.get();
    if (Status status = raw->drive(deadline, [raw] { return raw->head_done(); }); !status) {
      return status.error();
    }
    if (raw->status() == 0) return make_error("no answer");
    const long code = raw->status();
    return std::unique_ptr<HttpResponse>(new CurlResponse(std::move(transfer), code));
  }

 private:
  HttpClientConfig config_;
  TrustPaths trust_;
};

}  // namespace

Result<std::shared_ptr<HttpClient>> make_http_client(const HttpClientConfig& config) {
  if (!curl_ready()) return make_error("libcurl could not be initialised");
  if (config.request_timeout.count() <= 0) return make_error("the request time-out must be positive");
  if (config.connect_timeout && config.connect_timeout->count() <= 0) {
    return make_error("the connect time-out must be positive");
  }
  if (config.max_redirects < 0) return make_error("the redirect limit must not be negative");
  if (!valid_header_value(config.accept) || (config.user_agent && !valid_header_value(*config.user_agent))) {
    return make_error("invalid default header");
  }
  return std::shared_ptr<HttpClient>(std::make_shared<CurlHttpClient>(config, trust_paths(config)));
}

}  // namespace ovp
