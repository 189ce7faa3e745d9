// File: signin_bench.cc
// The shell's sign-in side on its hot paths: the start-up hand-off decision
// against the loopback stub platform with a stored record (lock, store read,
// refresh, store write, ticket, release) on a memory credential store, and
// one sign-out watcher tick without a new stamp. Needs the test
// configuration (platform host 127.0.0.1:27443, the test CA).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "orvex/build_settings.h"
#include "quelma/record.h"
#include "quelma/signin_dir.h"
#include "src/signin/startup.h"
#include "src/signin/startup_internal.h"
#include "tests/support/stub_process.h"

namespace {

[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "signin_bench: %s\n", text.c_str());
  std::exit(1);
}

// A fresh sign-in directory for this process, named by ORVEX_SIGNIN_DIR.
const std::filesystem::path& signin_dir() {
  static const std::filesystem::path dir = [] {
    char pattern[] = "/tmp/ov-signin-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) die("no temp folder");
    ::setenv("ORVEX_SIGNIN_DIR", pattern, 1);
    return std::filesystem::path(pattern);
  }();
  return dir;
}

// The log lines go nowhere while the loop runs.
class QuietStderr {
 public:
  QuietStderr() : saved_(::dup(2)) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 2);
    ::close(null);
  }
  ~QuietStderr() {
    ::dup2(saved_, 2);
    ::close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

void BM_StartupHandOff(benchmark::State& state) {
  auto started = ovtest::StubProcess::start({});
  if (!started) die(started.error().message);
  auto& stub = *started;
  auto configured = stub->configure({
      {"POST /api/auth/refresh",
       {{"status", 200}, {"body", R"({"token":"access-token-0001","refreshToken":"refresh-token-rotated-0001"})"}}},
      {"POST /api/sso/ticket", {{"status", 200}, {"body", R"({"ticket":"ticket-0123456789abcdef"})"}}},
  });
  if (!configured) die(configured.error().message);

  const auto dir = signin_dir();
  auto store = ovp::memory_credential_store();
  const orvex::signin::SigninContextFactory factory = [store](std::filesystem::path d) {
    quelma::SigninContext context = quelma::make_signin_context(std::move(d));
    context.store = store;
    return context;
  };
  {
    auto record = quelma::new_shared_record("user-1", "refresh-token-stored-0001");
    if (!record || !quelma::write_shared_record(factory(dir), quelma::shared_record_to_json(*record))) {
      die("cannot plant the record");
    }
  }
  const std::string start = orvex::build::kBuiltinPanelUrl;
  const std::string hand_off = std::string(orvex::build::kPlatformBase) + "/api/sso/session?";
  {
    QuietStderr quiet;
    if (orvex::signin::shared_signin_start_with(start, factory).rfind(hand_off, 0) != 0) {
      state.SkipWithError("no hand-off");
      return;
    }
  }
  QuietStderr quiet;
  for (auto _ : state) {
    std::string opening = orvex::signin::shared_signin_start_with(start, factory);
    benchmark::DoNotOptimize(opening);
  }
}
BENCHMARK(BM_StartupHandOff)->Unit(benchmark::kMillisecond)->UseRealTime();

// The watcher's check with a stamp already seen and a URL read that answers at once.
void BM_WatcherTickNoNewStamp(benchmark::State& state) {
  const auto dir = signin_dir();
  std::ofstream(dir / "signed-out-at") << "1767225600000\n";
  orvex::signin::last_seen_signed_out_at().exchange(quelma::read_signed_out_at(dir));
  if (orvex::signin::last_seen_signed_out_at().load() != 1767225600000) die("stamp not read");

  const std::string start = orvex::build::kBuiltinPanelUrl;
  orvex::signin::MainWindowOps ops;
  ops.clear_all_browsing_data = [] { return ovp::Status{}; };
  ops.navigate = [](const ovp::Url&) { return ovp::Status{}; };
  ops.current_url = [&start]() -> ovp::Result<std::string> { return start; };
  for (auto _ : state) {
    bool answers = orvex::signin::check_signed_out_elsewhere_with(ops, start);
    benchmark::DoNotOptimize(answers);
  }
  if (orvex::signin::last_seen_signed_out_at().load() != 1767225600000) state.SkipWithError("the tick reacted");
}
BENCHMARK(BM_WatcherTickNoNewStamp)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
