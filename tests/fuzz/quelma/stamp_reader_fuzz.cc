// File: stamp_reader_fuzz.cc
// Fuzzes the sign-out stamp's parsing: no crash, and a non-zero reading
// written back in decimal reads the same.
#include <cstdlib>
#include <string>

#include "quelma/signin_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int64_t value = quelma::parse_signed_out_at(text);
  if (value != 0 && quelma::parse_signed_out_at(std::to_string(value) + "\n") != value) std::abort();
  return 0;
}
