// File: channel_webkitgtk.cc
// The page-command channel: POST requests to the "ovipc" scheme, the caller's
// origin taken from the browser's Origin header, the authority check, routing
// to a plugin or the program's dispatcher, and the one reply per call.
#include <libsoup/soup.h>
#include <sys/random.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/os/runtime.h"
#include "platform/shell/shell.h"
#include "platform/shell/shell_internal.h"

namespace ovp {

// The shell's side of a resolver: answers once, from any thread.
struct InvokeResolver::Channel {
  std::mutex mu;
  bool answered = false;
  std::string command;
  std::function<void(bool ok, const std::string& body)> sink;
  bool answer_when_dropped = false;

  // The channel answers on behalf of a caller that dropped the call, so that
  // no page waits forever and no request is kept.
  ~Channel() {
    if (!answered && answer_when_dropped && sink) {
      sink(false, to_json_text("Command " + command + " was not answered"));
    }
  }

  void answer(bool ok, std::string body) {
    std::function<void(bool, const std::string&)> out;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (answered) {
        assert(!"a page command was answered twice");
        return;
      }
      answered = true;
      out = std::move(sink);
      sink = nullptr;
    }
    if (out) out(ok, body);
  }
};

void InvokeResolver::resolve(const nlohmann::json& value) {
  if (!channel_) return;
  std::string text;
  try {
    text = value.dump();
  } catch (const nlohmann::json::exception& e) {
    channel_->answer(false, to_json_text(e.what()));
    return;
  }
  channel_->answer(true, std::move(text));
}

void InvokeResolver::reject(const std::string& text) {
  if (channel_) channel_->answer(false, to_json_text(text));
}

bool InvokeResolver::answered() const {
  if (!channel_) return false;
  std::lock_guard<std::mutex> lock(channel_->mu);
  return channel_->answered;
}

InvokeResolver InvokeResolver::for_testing(std::function<void(bool ok, const std::string& body)> sink) {
  auto channel = std::make_shared<Channel>();
  // Tests see the bare text of a failure, not its JSON form.
  channel->sink = [sink = std::move(sink)](bool ok, const std::string& body) {
    if (ok) {
      sink(true, body);
      return;
    }
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    sink(false, parsed.is_string() ? parsed.get<std::string>() : body);
  };
  return InvokeResolver(std::move(channel));
}

namespace {

// A real web origin as browsers write it: scheme, host, optional port.
bool is_web_origin(std::string_view origin) {
  std::string_view rest;
  if (origin.rfind("https://", 0) == 0) {
    rest = origin.substr(8);
  } else if (origin.rfind("http://", 0) == 0) {
    rest = origin.substr(7);
  } else {
    return false;
  }
  if (rest.empty()) return false;
  size_t host_end;
  if (rest.front() == '[') {
    host_end = rest.find(']');
    if (host_end == std::string_view::npos || host_end == 1) return false;
    for (char c : rest.substr(1, host_end - 1)) {
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
    }
    ++host_end;
  } else {
    host_end = rest.find(':');
    if (host_end == std::string_view::npos) host_end = rest.size();
    if (host_end == 0) return false;
    for (char c : rest.substr(0, host_end)) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
      if (!ok) return false;
    }
  }
  std::string_view port = rest.substr(host_end);
  if (port.empty()) return true;
  if (port.size() < 2 || port.size() > 6 || port[0] != ':' || port[1] == '0') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

struct RequestRef {
  explicit RequestRef(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
  ~RequestRef() { g_object_unref(request); }
  RequestRef(const RequestRef&) = delete;
  RequestRef& operator=(const RequestRef&) = delete;
  WebKitURISchemeRequest* request;
};

// After the loop has ended, a reply from a worker cannot reach the main
// thread; its request is kept to the end of the process rather than released
// (and finalised inside WebKit) on the worker.
void park(const std::shared_ptr<RequestRef>& ref) {
  static std::mutex mu;
  static auto* parked = new std::vector<std::shared_ptr<RequestRef>>();
  std::lock_guard<std::mutex> lock(mu);
  parked->push_back(ref);
}

// Main thread.
void finish(WebKitURISchemeRequest* request, int status, const std::string& allow_origin, const std::string& body) {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!allow_origin.empty()) soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  finish_scheme_request(request, status, nullptr, "application/json", body, headers);
}

// A refusal before anything ran: no Allow-Origin, so the page's fetch fails.
void refuse(WebKitURISchemeRequest* request, int status, const std::string& text) {
  finish(request, status, "", to_json_text(text));
}

// True when the request carries this process's channel token. WebKit
// (2.50) crashes the process when asked for a body that holds a Blob, and
// nothing in the request tells such a body apart; only the page API's own
// sender, which never sends one, knows the token.
bool body_is_vouched_for(SoupMessageHeaders* headers, const std::string& token) {
  const char* got = headers ? soup_message_headers_get_one(headers, kChannelTokenHeader) : nullptr;
  if (got == nullptr || token.empty() || std::strlen(got) != token.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(got[i] ^ token[i]);
  return diff == 0;
}

// Far above the largest piece a page sends (an installer travels in 1 MiB
// pieces). It bounds what the program copies and parses, not what a page
// can make this process hold: WebKit keeps the whole request body in the UI
// process before the handler runs, for any frame, refused or not.
constexpr size_t kMaxBodyBytes = 64 * 1024 * 1024;

// The whole body in one buffer, with the room after it that JsonArgs reads
// in place; or the text that says why it cannot be had. WebKit announces no
// length, so the buffer grows; it starts as the memory of the last large
// body (JsonArgs recycles it), so that a piece after a piece grows within
// pages already there.
Result<std::string> read_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return std::string();
  constexpr size_t FIRST_READ_BYTES = 65536;
  std::string out = JsonArgs::buffer_for(FIRST_READ_BYTES);
  out.resize(FIRST_READ_BYTES);
  size_t used = 0;
  std::optional<Error> failure;
  while (true) {
    if (used == out.size()) out.resize(std::min(out.size() * 2, kMaxBodyBytes + 1));
    GError* error = nullptr;
    gssize n = g_input_stream_read(stream, out.data() + used, out.size() - used, nullptr, &error);
    if (n < 0) {
      g_error_free(error);
      failure = Error{"the command's body could not be read"};
      break;
    }
    if (n == 0) break;
    used += size_t(n);
    if (used > kMaxBodyBytes) {
      failure = Error{"the command's body is larger than 64 MiB"};
      break;
    }
  }
  g_object_unref(stream);
  if (failure) return *failure;
  if (out.capacity() < used + JSON_ARGS_PADDING) out.reserve(used + JSON_ARGS_PADDING);
  out.resize(used);
  return out;
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<AppImpl*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  std::string origin = origin_header ? origin_header : "";

  // Only the browser's own word on the caller counts; without it nothing runs.
  if (method == nullptr || std::strcmp(method, "POST") != 0) {
    refuse(request, 405, "the command channel takes POST requests only");
    return;
  }
  bool local = origin == kAssetOrigin;
  // An opaque origin (a sandboxed or data: document) is never admitted, but
  // it hears the refusal in the authority's words like any other caller.
  bool opaque = origin == "null";
  if (!local && !opaque && !is_web_origin(origin)) {
    refuse(request, 403, "the caller's origin is not admitted");
    return;
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* label_data = view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), "ov-label")) : nullptr;
  auto window = label_data ? app->find(label_data) : nullptr;
  // The label may already name a later window than the one that called.
  if (!window || window->webview != view) {
    refuse(request, 403, "the calling webview is unknown");
    return;
  }

  // The key: the path after "/", percent-decoded.
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string key;
  {
    gchar* decoded = path ? g_uri_unescape_string(path[0] == '/' ? path + 1 : path, nullptr) : nullptr;
    if (decoded == nullptr) {
      refuse(request, 400, "invalid command name");
      return;
    }
    key = decoded;
    g_free(decoded);
  }

  auto ref = std::make_shared<RequestRef>(request);
  auto channel = std::make_shared<InvokeResolver::Channel>();
  channel->command = key;
  channel->answer_when_dropped = true;
  channel->sink = [ref, origin](bool ok, const std::string& body) {
    auto done = [ref, origin, ok, body] { finish(ref->request, ok ? 200 : 400, origin, body); };
    if (is_main_thread()) {
      done();
    } else if (!dispatch(std::move(done))) {
      park(ref);
    }
  };
  InvokeResolver resolver(channel);

  CallOrigin call_origin{local, local ? std::string() : origin + "/"};
  const std::string& label = window->label;  // a window's only webview shares its label
  if (opaque || !app->context.authority || !app->context.authority->check(key, label, label, call_origin)) {
    resolver.reject("Command " + key + " not allowed by ACL");
    return;
  }

  if (!body_is_vouched_for(headers, app->channel_token)) {
    resolver.reject("the command's body could not be read");
    return;
  }
  Result<std::string> raw = read_body(request);
  if (!raw) {
    resolver.reject(raw.error().message);
    return;
  }
  const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
  InvokeBody body;
  if (type != nullptr && std::strcmp(type, "application/octet-stream") == 0) {
    body = std::vector<uint8_t>(raw->begin(), raw->end());
  } else if (raw->empty()) {
    body = nlohmann::json::object();
  } else {
    auto args = JsonArgs::read(std::move(*raw));
    if (!args) {
      resolver.reject("the command's arguments are not valid JSON");
      return;
    }
    body = std::move(*args);
  }

  Invoke call{key, std::move(body), label, AppImpl::handle_of(window), app->handle, resolver};

  static constexpr std::string_view kPluginPrefix = "plugin:";
  if (key.rfind(kPluginPrefix, 0) == 0) {
    std::string rest = key.substr(kPluginPrefix.size());
    size_t bar = rest.find('|');
    std::string plugin = rest.substr(0, bar);
    std::string command = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
    if (app->plugins.count(plugin) == 0) {
      resolver.reject("plugin " + plugin + " not found");
      return;
    }
    serve_plugin(*app, plugin, command, std::move(call));
    return;
  }
  if (app->handler == nullptr || !app->handler(std::move(call))) {
    if (!resolver.answered()) resolver.reject("Command " + key + " not found");
  }
}

}  // namespace

std::optional<std::string> make_channel_token() {
  unsigned char bytes[16];
  size_t have = 0;
  while (have < sizeof bytes) {
    ssize_t n = getrandom(bytes + have, sizeof bytes - have, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    have += size_t(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

void register_ipc_scheme(AppImpl& app) {
  webkit_web_context_register_uri_scheme(app.web_context, kIpcScheme, &on_ipc_request, &app, nullptr);
}

}  // namespace ovp
