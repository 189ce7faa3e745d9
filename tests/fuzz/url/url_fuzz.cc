// File: url_fuzz.cc
// Parses arbitrary bytes as a URL (alone and against a fixed base) and checks
// that the serialisation is a fixed point: parsing href() gives href() again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/url/url.h"

namespace {

void check_idempotent(const ovp::Url& url) {
  auto again = ovp::Url::parse(url.href());
  if (!again || again->href() != url.href()) {
    std::fprintf(stderr, "href not stable: %s\n", url.href().c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto base = ovp::Url::parse("https://u:p@base.example:8443/a/b/c?q#f");
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto url = ovp::Url::parse(input)) check_idempotent(*url);
  if (auto url = ovp::Url::parse(input, &*base)) check_idempotent(*url);
  return 0;
}
