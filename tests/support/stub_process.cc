// File: stub_process.cc
// Child-process handling for the stub server, and a tiny curl client for its
// control routes (kept apart from the client under test on purpose).
#include "tests/support/stub_process.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "orvex/build_settings.h"

namespace ovtest {
namespace {

constexpr auto kReadyWait = std::chrono::seconds(15);

// "a/server.pem" gives "a/server.key", while "server.crt" gives "server.crt.key". The strict size
// test keeps a bare ".pem" from losing its whole name.
std::string key_for(const std::string& cert) {
  const std::string suffix = ".pem";
  if (cert.size() > suffix.size() && cert.compare(cert.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return cert.substr(0, cert.size() - suffix.size()) + ".key";
  }
  return cert + ".key";
}

// libcurl may call this several times per answer, so it appends. Returning any other count would
// make curl abort the transfer.
size_t append_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Reads stdout until "READY <port>\n"; 0 on failure.
int wait_for_ready(int fd) {
  std::string line;
  // One deadline covers the whole loop, so output arriving in small pieces cannot extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + kReadyWait;
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return 0;
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of file means the child closed its stdout, usually by exiting, so a failed exec is
    // reported at once instead of after the full wait.
    if (n <= 0) return 0;
    line.append(buf, static_cast<size_t>(n));
  }
  // "READY 27443" gives 27443. Text that is not a number gives 0 from atoi, which start() treats
  // as failure.
  if (line.rfind("READY ", 0) != 0) return 0;
  return std::atoi(line.c_str() + 6);
}

}  // namespace

const char* stub_server_script() { return OV_STUB_SERVER_SCRIPT; }

ovp::Result<std::unique_ptr<StubProcess>> StubProcess::start(StubOptions options) {
  static std::once_flag curl_once;
  std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  if (options.cert.empty()) options.cert = orvex::build::kTestServerCertFile;
  if (options.cert.empty()) return ovp::make_error("no test server certificate in this build");
  // Runs after the certificate default is filled in, because the key path is derived from it.
  if (options.key.empty()) options.key = key_for(options.cert);
  if (options.ca.empty()) options.ca = orvex::build::kTestCaFile;

  const std::string node = access("/usr/bin/node", X_OK) == 0 ? "/usr/bin/node" : "node";
  std::vector<std::string> args = {node, stub_server_script(), "--port", std::to_string(options.port),
                                   "--cert", options.cert, "--key", options.key};
  if (!options.pages.empty()) {
    args.push_back("--pages");
    args.push_back(options.pages);
  }
  // These pointers refer to the strings inside args, so args must not change from here on. The
  // array is built before fork because allocating in the child is not async-signal-safe.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  // O_CLOEXEC closes both original ends at exec; the dup2 copy on stdout does not inherit the flag
  // and stays open.
  if (pipe2(out, O_CLOEXEC) != 0) return ovp::make_error(std::string("pipe: ") + std::strerror(errno));
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return ovp::make_error(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    // Only async-signal-safe calls until exec. The stub dies with the test.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the test died before prctl took effect, no death signal would come; a changed parent pid
    // reveals that.
    if (getppid() != parent) _exit(127);
    dup2(out[1], STDOUT_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // With the parent's write end still open, wait_for_ready would never see end of file when the
  // child dies.
  close(out[1]);

  // From here the object owns the child, so the early return below also kills and reaps it through
  // the destructor.
  std::unique_ptr<StubProcess> stub(new StubProcess());
  stub->pid_ = pid;
  stub->ca_ = options.ca;
  // The port comes from the child's answer, not from options, so a request for port 0 ends up with
  // the real one.
  stub->port_ = wait_for_ready(out[0]);
  close(out[0]);
  if (stub->port_ <= 0) {
    return ovp::make_error("the stub server did not get ready on 127.0.0.1:" + std::to_string(options.port) +
                           " (its standard error above says why)");
  }
  return stub;
}

StubProcess::~StubProcess() { stop(); }

void StubProcess::stop() {
  // Makes repeated calls harmless, and keeps kill from getting -1, which would signal every
  // process it may reach.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // Waits without a time limit until the child has exited, retrying when a signal interrupts the
  // wait.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::string StubProcess::base() const { return "https://127.0.0.1:" + std::to_string(port_); }

// Uses a fresh curl handle per call. Transport errors and any status but 200 become errors, the
// latter with the answer's text included.
ovp::Result<std::string> StubProcess::control(const char* method, const std::string& path,
                                              const std::string& body) {
  if (pid_ <= 0) return ovp::make_error("the stub server is stopped");
  CURL* curl = curl_easy_init();
  if (!curl) return ovp::make_error("curl_easy_init failed");
  std::string answer;
  const std::string url = base() + path;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Bypasses any proxy named in the environment, so requests go straight to loopback.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca_.c_str());
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  // Any method other than "POST" goes out as curl's default GET, and body is then ignored.
  if (std::strcmp(method, "POST") == 0) {
    // The size must be set before COPYPOSTFIELDS, which copies that many bytes at the moment it is
    // called.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
  }
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) return ovp::make_error(std::string("stub control: ") + curl_easy_strerror(code));
  if (status != 200) return ovp::make_error("stub control: status " + std::to_string(status) + ": " + answer);
  return answer;
}

ovp::Status StubProcess::configure(const nlohmann::json& routes) {
  auto r = control("POST", "/__stub/config", routes.dump());
  if (!r) return r.error();
  return {};
}

ovp::Status StubProcess::reset() {
  auto r = control("POST", "/__stub/reset", "{}");
  if (!r) return r.error();
  return {};
}

namespace {
// Passes a failed call's error through unchanged. Parsing runs with exceptions off, so malformed
// text comes back as a discarded value and becomes an error.
ovp::Result<nlohmann::json> as_json(ovp::Result<std::string> text) {
  if (!text) return text.error();
  auto value = nlohmann::json::parse(*text, nullptr, false);
  if (value.is_discarded()) return ovp::make_error("stub control: answer is not JSON");
  return value;
}
}  // namespace

ovp::Result<nlohmann::json> StubProcess::requests() { return as_json(control("GET", "/__stub/requests", "")); }

ovp::Result<nlohmann::json> StubProcess::reports() { return as_json(control("GET", "/__stub/reports", "")); }

}  // namespace ovtest
