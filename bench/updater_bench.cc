// File: updater_bench.cc
// decode_base64 throughput on a 64 MiB input, beside coreutils' `base64 -d`
// on the same data. The answer is checked before timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "src/commands/updater.h"

namespace {

constexpr size_t INPUT_BYTES = 64u << 20;

const std::string& raw_bytes() {
  static const std::string bytes = [] {
    std::string b((INPUT_BYTES / 4) * 3, '\0');
    std::mt19937_64 rng(42);
    for (auto& c : b) c = static_cast<char>(rng());
    return b;
  }();
  return bytes;
}

const std::string& encoded() {
  static const std::string text = [] {
    static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string& in = raw_bytes();
    std::string out;
    out.reserve(INPUT_BYTES);
    for (size_t i = 0; i + 3 <= in.size(); i += 3) {
      const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
      for (int s = 18; s >= 0; s -= 6) out.push_back(A[(v >> s) & 63]);
    }
    return out;
  }();
  return text;
}

void BM_decode_base64(benchmark::State& state) {
  const std::string& in = encoded();
  {
    auto check = orvex::decode_base64(in);
    if (!check || std::string(check->begin(), check->end()) != raw_bytes()) {
      state.SkipWithError("decode_base64 gave a wrong answer");
      return;
    }
  }
  for (auto _ : state) {
    auto out = orvex::decode_base64(in);
    benchmark::DoNotOptimize(out->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_decode_base64)->Unit(benchmark::kMillisecond)->UseRealTime();

// coreutils on the same text, from a file to /dev/null; the time includes
// the process start and reading the file (page cache).
void BM_coreutils_base64_d(benchmark::State& state) {
  char path[] = "/tmp/ov-b64-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temp file");
    return;
  }
  FILE* f = fdopen(fd, "wb");
  std::fwrite(encoded().data(), 1, encoded().size(), f);
  std::fclose(f);
  const std::string run = std::string("base64 -d ") + path + " > /dev/null";
  for (auto _ : state) {
    if (std::system(run.c_str()) != 0) {
      state.SkipWithError("base64 -d failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * encoded().size()));
  std::remove(path);
}
BENCHMARK(BM_coreutils_base64_d)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
