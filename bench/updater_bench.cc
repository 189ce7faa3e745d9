// File: updater_bench.cc
// decode_base64 throughput on a 64 MiB input, beside coreutils' `base64 -d`
// on the same data, and the program's own work on one 1 MiB base64 piece of
// an installer (decode, then append to the download file). Answers are
// checked before timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// One page piece as "orvex_update_chunk" handles it after the channel: the
// decode into the kept buffer and the append to the download file. The file
// is begun anew every 64 pieces so that it stays at installer size.
void BM_append_piece(benchmark::State& state) {
  constexpr size_t PIECE_TEXT = 1u << 20;
  const std::string_view piece(encoded().data(), PIECE_TEXT);
  char tmpl[] = "/tmp/ov-piece-XXXXXX";
  if (!mkdtemp(tmpl)) {
    state.SkipWithError("no temp folder");
    return;
  }
  const std::string root = tmpl;
  orvex::UpdaterState updater;
  orvex::UpdateProgress progress;
  const uint64_t total = 64 * (PIECE_TEXT / 4) * 3;
  int in_file = 0;
  auto begin = [&] {
    in_file = 0;
    return static_cast<bool>(orvex::begin_download(updater, "bench.AppImage", total, root));
  };
  if (!begin() || !orvex::append_piece(updater, piece, progress) || progress.received != (PIECE_TEXT / 4) * 3) {
    state.SkipWithError("append_piece gave a wrong answer");
  } else {
    for (auto _ : state) {
      if (++in_file == 64) {
        state.PauseTiming();
        const bool ok = begin();
        state.ResumeTiming();
        if (!ok) {
          state.SkipWithError("begin_download failed");
          break;
        }
      }
      if (!orvex::append_piece(updater, piece, progress)) {
        state.SkipWithError("append_piece failed");
        break;
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PIECE_TEXT));
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_append_piece)->Unit(benchmark::kMillisecond)->UseRealTime();

// The decode alone on the same piece.
void BM_decode_piece(benchmark::State& state) {
  const std::string_view piece(encoded().data(), 1u << 20);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    if (!orvex::decode_base64_into(piece, out)) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * piece.size()));
}
BENCHMARK(BM_decode_piece)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
