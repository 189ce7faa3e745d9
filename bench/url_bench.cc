// File: url_bench.cc
// URL parsing cost over a mix of typical and international inputs, each
// answer checked once before timing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "platform/url/url.h"

namespace {

struct Sample {
  const char* input;
  const char* href;
};

constexpr Sample kSamples[] = {
    {"https://127.0.0.1:27443/app/kvt?standalone=1&sv=1.0.0.2",
     "https://127.0.0.1:27443/app/kvt?standalone=1&sv=1.0.0.2"},
    {"HTTPS://App.Example:443/a/./b/../c?q=1#top", "https://app.example/a/c?q=1#top"},
    {"https://\xD9\x85\xD8\xAB\xD8\xA7\xD9\x84.\xD8\xA7\xDB\x8C\xD8\xB1\xD8\xA7\xD9\x86/p",
     "https://xn--mgbh0fb.xn--mgba3a4f16a/p"},
    {"http://[2001:db8:0:0:0:0:0:1]:8080/x", "http://[2001:db8::1]:8080/x"},
    {"file:///C|/Users/x/../y.txt", "file:///C:/Users/y.txt"},
    {"mailto:someone@example.com?subject=hi", "mailto:someone@example.com?subject=hi"},
};

void check_samples() {
  for (const auto& s : kSamples) {
    auto url = ovp::Url::parse(s.input);
    if (!url || url->href() != s.href) {
      std::fprintf(stderr, "wrong answer for %s\n", s.input);
      std::abort();
    }
  }
}

void BM_ParseUrl(benchmark::State& state) {
  const auto& sample = kSamples[state.range(0)];
  for (auto _ : state) {
    auto url = ovp::Url::parse(sample.input);
    benchmark::DoNotOptimize(url);
  }
  state.SetLabel(sample.input);
}
BENCHMARK(BM_ParseUrl)->DenseRange(0, std::size(kSamples) - 1);

void BM_ParseRelative(benchmark::State& state) {
  auto base = ovp::Url::parse("https://app.example/app/kvt?standalone=1");
  for (auto _ : state) {
    auto url = ovp::Url::parse("../other/page?x=1#y", &*base);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseRelative);

}  // namespace

int main(int argc, char** argv) {
  check_samples();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
