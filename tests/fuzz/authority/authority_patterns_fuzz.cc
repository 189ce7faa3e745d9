// File: authority_patterns_fuzz.cc
// Fuzzes the glob and URL-pattern compilers and matchers. Input: one selector
// byte, then the pattern, a line feed, and the label or URL to match. Glob
// answers for patterns without classes are checked against a plain
// dynamic-programming matcher.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/authority/glob.h"
#include "platform/authority/url_pattern.h"
#include "platform/text/unicode.h"

namespace {

std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  size_t pos = 0;
  while (pos < s.size()) {
    char32_t c = ovp::unicode::next_code_point(s, pos);
    out.push_back(c == U'\\' ? U'/' : c);
  }
  return out;
}

// Reference answer for patterns of literals, "?" and "*" only.
bool reference_glob(std::string_view pattern, std::string_view label) {
  const auto p = code_points(pattern);
  const auto l = code_points(label);
  // row[j]: pattern prefix matches label prefix of length j.
  std::vector<char> row(l.size() + 1, 0);
  row[0] = 1;
  for (char32_t pc : p) {
    std::vector<char> next(l.size() + 1, 0);
    if (pc == U'*') {
      char seen = 0;
      for (size_t j = 0; j <= l.size(); ++j) {
        seen = seen || row[j];
        next[j] = seen;
      }
    } else {
      for (size_t j = 1; j <= l.size(); ++j) {
        next[j] = row[j - 1] && (pc == U'?' || pc == l[j - 1]);
      }
    }
    row.swap(next);
  }
  return row[l.size()] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool glob = (data[0] & 1) == 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t nl = rest.find('\n');
  const std::string_view pattern = rest.substr(0, nl);
  const std::string_view subject = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);

  if (glob) {
    auto p = ovp::GlobPattern::compile(pattern);
    if (!p) return 0;
    if (p->source() != pattern) std::abort();
    const bool answer = p->matches(subject);
    if (pattern.find('[') == std::string_view::npos && answer != reference_glob(pattern, subject)) {
      std::abort();
    }
    return 0;
  }
  auto p = ovp::UrlPattern::compile(pattern);
  if (!p) return 0;
  if (p->source() != pattern) std::abort();
  (void)p->matches(subject);
  return 0;
}
