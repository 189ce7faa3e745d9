// File: fuzz_base64.cc
// decode_base64 on any bytes: never overruns its one reservation, and agrees
// with a plain bit-by-bit decoder.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "src/commands/updater.h"

namespace {

// Accepts unpadded input, skips blanks and stops at the first "=", whatever follows it. On
// failure, out keeps the bytes decoded so far.
bool reference(std::string_view in, std::vector<uint8_t>& out) {
  uint32_t bits = 0;
  int n = 0;
  for (unsigned char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    else if (c == '=') break;
    else return false;
    // Old bits are never masked off; the cast to uint8_t drops them. "TW" gives 19 and 22, so bits
    // is 1238 and n is 12; shifting by 4 leaves 77, "M".
    bits = (bits << 6) | static_cast<uint32_t>(v);
    n += 6;
    if (n >= 8) {
      n -= 8;
      out.push_back(static_cast<uint8_t>(bits >> n));
    }
  }
  // Fewer than 8 leftover bits are dropped, so a lone "T" succeeds with no output.
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto got = orvex::decode_base64(in);
  std::vector<uint8_t> want;
  const bool ok = reference(in, want);
  if (got.ok() != ok) std::abort();
  // Capacity must match exactly: 4 input bytes demand 6.
  if (ok && (*got != want || got->capacity() != (size / 4) * 3 + 3)) std::abort();
  return 0;
}
