// File: net_bench.cc
// One sign-in round trip against the loopback stub platform: a refresh
// (request, head, body, member checks) and a logout (head only). Needs the
// test configuration (platform host 127.0.0.1:27443, the test CA).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "quelma/net.h"
#include "tests/support/stub_process.h"

namespace {

std::unique_ptr<ovtest::StubProcess>& stub() {
  static std::unique_ptr<ovtest::StubProcess> instance = [] {
    auto started = ovtest::StubProcess::start({});
    if (!started) {
      std::fprintf(stderr, "net_bench: %s\n", started.error().message.c_str());
      std::exit(1);
    }
    auto s = std::move(*started);
    auto configured = s->configure({
        {"POST /api/auth/refresh", {{"status", 200}, {"body", R"({"token":"t","refreshToken":"r"})"}}},
        {"POST /api/auth/logout", {{"status", 200}, {"body", "{}"}}},
    });
    if (!configured) {
      std::fprintf(stderr, "net_bench: %s\n", configured.error().message.c_str());
      std::exit(1);
    }
    return s;
  }();
  return instance;
}

void BM_RefreshSession(benchmark::State& state) {
  stub();
  auto client = quelma::signin_http_client();
  auto checked = quelma::refresh_session(*client, "rt");
  if (!checked || checked->token != "t" || checked->refresh_token != "r") {
    state.SkipWithError("refresh_session gave the wrong answer");
    return;
  }
  for (auto _ : state) {
    auto result = quelma::refresh_session(*client, "rt");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_RefreshSession)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LogoutEverywhere(benchmark::State& state) {
  stub();
  auto client = quelma::signin_http_client();
  for (auto _ : state) quelma::logout_everywhere(*client, "rt");
}
BENCHMARK(BM_LogoutEverywhere)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
