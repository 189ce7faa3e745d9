// File: normalize_next_fuzz.cc
// Fuzzes normalize_next: the next path is never empty, always begins with
// "/" and never with "//" or "/\", holds no tab, CR or LF, and a browser
// (our WHATWG parser) resolving it against the platform's base stays on the
// platform's origin.
#include <cstdlib>

#include "orvex/build_settings.h"
#include "platform/url/url.h"
#include "quelma/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ovp::Url base = *ovp::Url::parse(orvex::build::kPlatformBase);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string next = quelma::normalize_next(text);
  if (next.empty() || next[0] != '/' || (next.size() > 1 && (next[1] == '/' || next[1] == '\\'))) std::abort();
  if (next.find_first_of("\t\r\n") != std::string::npos) std::abort();
  auto resolved = ovp::Url::parse(next, &base);
  if (!resolved || resolved->origin() != base.origin()) std::abort();
  const std::string encoded = quelma::percent_encode(next);
  if (encoded.size() > next.size() * 3) std::abort();
  return 0;
}
