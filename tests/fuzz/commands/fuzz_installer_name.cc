// File: fuzz_installer_name.cc
// sanitize_installer_name on any bytes: an accepted name is 1..128 bytes of
// [A-Za-z0-9._-], with no "." at either end and no path separator.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/commands/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto got = orvex::sanitize_installer_name(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!got) {
    if (got.error().message != "bad installer name") std::abort();
    return 0;
  }
  const std::string& s = *got;
  if (s.empty() || s.size() > orvex::MAX_INSTALLER_NAME_BYTES || s.front() == '.' || s.back() == '.') std::abort();
  for (unsigned char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) std::abort();
  }
  (void)orvex::installer_kind(s);
  return 0;
}
