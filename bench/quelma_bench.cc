// File: quelma_bench.cc
// The sign-in library's hot paths: reading the sign-out stamp (every 1.5 s
// and on every focus) and an uncontended take and release of the device lock.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "quelma/signin_dir.h"

namespace {

std::filesystem::path bench_dir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quelma-bench-XXXXXX").string();
    return std::filesystem::path(::mkdtemp(pattern.data()));
  }();
  return dir;
}

void BM_ReadSignedOutAt(benchmark::State& state) {
  const auto dir = bench_dir();
  std::ofstream(dir / "signed-out-at") << "1700000000123\n";
  if (quelma::read_signed_out_at(dir) != 1700000000123) {
    state.SkipWithError("stamp misread");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(quelma::read_signed_out_at(dir));
}
BENCHMARK(BM_ReadSignedOutAt);

void BM_DeviceLockAcquireRelease(benchmark::State& state) {
  const auto dir = bench_dir() / "lock";
  for (auto _ : state) {
    auto r = quelma::acquire_device_lock(dir, std::chrono::milliseconds(0));
    if (!std::holds_alternative<quelma::DeviceLock>(r)) {
      state.SkipWithError("lock not taken");
      return;
    }
    quelma::release_device_lock(std::get<quelma::DeviceLock>(r));
  }
}
BENCHMARK(BM_DeviceLockAcquireRelease);

}  // namespace

BENCHMARK_MAIN();
