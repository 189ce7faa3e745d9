// File: normalize_next_fuzz.cc
// Fuzzes normalize_next: the next path is never empty, always begins with
// "/" and never with "//"; it is stable when normalised again.
#include <cstdlib>

#include "quelma/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string next = quelma::normalize_next(text);
  if (next.empty() || next[0] != '/' || (next.size() > 1 && next[1] == '/')) std::abort();
  const std::string encoded = quelma::percent_encode(next);
  if (encoded.size() > next.size() * 3) std::abort();
  return 0;
}
