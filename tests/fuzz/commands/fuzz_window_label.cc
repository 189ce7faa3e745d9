// File: fuzz_window_label.cc
// sanitize_window_label on any bytes: always 1..48 bytes of [A-Za-z0-9_-].
#include <cstdint>
#include <cstdlib>
#include <string>

#include "src/commands/window_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The explicit size carries NUL bytes through to the sanitizer instead of ending the label
  // there.
  const std::string label = orvex::sanitize_window_label(std::string(reinterpret_cast<const char*>(data), size));
  // Size 0 reaches this check too, so empty input must still yield a non-empty label.
  if (label.empty() || label.size() > orvex::MAX_WINDOW_LABEL_CHARS) std::abort();
  for (unsigned char c : label) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) std::abort();
  }
  return 0;
}
