// File: authority_bench.cc
// The command authority's check, per call, on the embedded data: a local
// call, a remote call from a page address (parsed per call) and from an
// origin as the channel gives it (read without a parse), and refusals.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "orvex/build_settings.h"
#include "orvex/config_data.h"
#include "src/startup/authority_config.h"

namespace {

const ovp::CommandAuthority& authority() {
  static const auto built = [] {
    auto a = orvex::build_command_authority(orvex::config::authority_json_text());
    if (!a) {
      std::cerr << a.error().message << "\n";
      std::abort();
    }
    return *a;
  }();
  return *built;
}

void run(benchmark::State& state, const char* key, const char* window, const ovp::CallOrigin& origin,
         bool expected) {
  const auto& a = authority();
  if (a.check(key, "main", window, origin) != expected) {
    state.SkipWithError("wrong answer");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.check(key, "main", window, origin));
  }
}

void BM_CheckLocalAdmitted(benchmark::State& state) {
  run(state, "orvex_window_ctl", "main", {true, ""}, true);
}
void BM_CheckRemoteAdmitted(benchmark::State& state) {
  run(state, "plugin:window|title", "private-3", {false, orvex::build::kBuiltinPanelUrl}, true);
}
void BM_CheckRemoteOriginAdmitted(benchmark::State& state) {
  static const std::string origin = std::string(orvex::build::kPlatformBase) + "/";
  run(state, "plugin:window|title", "private-3", {false, origin}, true);
}
void BM_CheckRemoteRefusedWindow(benchmark::State& state) {
  run(state, "orvex_window_ctl", "orvex-game", {false, orvex::build::kBuiltinPanelUrl}, false);
}
void BM_CheckUnknownKey(benchmark::State& state) {
  run(state, "orvex_not_a_command", "main", {true, ""}, false);
}

BENCHMARK(BM_CheckLocalAdmitted);
BENCHMARK(BM_CheckRemoteAdmitted);
BENCHMARK(BM_CheckRemoteOriginAdmitted);
BENCHMARK(BM_CheckRemoteRefusedWindow);
BENCHMARK(BM_CheckUnknownKey);

}  // namespace

BENCHMARK_MAIN();
