// File: context.cc
// The small pieces of the shell's context that are code: decoding an
// embedded asset (Brotli) and parsing a semantic version.
#include "platform/shell/context.h"

#include <brotli/decode.h>

#include <charconv>

namespace ovp {

// Each lookup decompresses its asset afresh with its own decoder, and nothing is cached between
// calls. The first entry whose path is equal decides the answer, so a duplicate later in the table
// is never tried, even when the first fails to decode. Version parsing cuts the text from the
// right, build then pre-release, checks each with valid_identifiers, and hands the three remaining
// numbers to parse_number. Bad data comes back as an empty optional or an error Result.
std::optional<std::string> AssetTable::get(std::string_view path) const {
  for (const Entry& entry : entries_) {
    if (entry.path != path) continue;
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return std::nullopt;
    std::string out;
    const uint8_t* next_in = entry.brotli.data();
    size_t avail_in = entry.brotli.size();
    // This starting value only gets the loop entered; each pass then drains up to 16 KiB until the
    // decoder stops asking for room.
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      uint8_t buffer[16384];
      uint8_t* next_out = buffer;
      size_t avail_out = sizeof buffer;
      result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
    }
    BrotliDecoderDestroyInstance(state);
    // Truncated input ends in NEEDS_MORE_INPUT; trailing garbage is an error too.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

namespace {

// A numeric identifier: digits without a leading zero (a lone "0" is fine).
bool parse_number(std::string_view text, uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // A value above 64 bits, such as 18446744073709551616, gives an error code here and is refused
  // rather than wrapped.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric ones in
// the pre-release must not have leading zeros.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
  if (text.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    bool all_digits = true;
    for (char c : part) {
      bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!alnum) return false;
      if (c < '0' || c > '9') all_digits = false;
    }
    // With the rule on, "01" fails, while "0" and "01a" pass.
    if (numeric_rule && all_digits && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  auto fail = [&] { return make_error("invalid version `" + std::string(text) + "`"); };
  SemVer v;
  std::string_view rest = text;
  // The build part goes first because it may itself hold a dash: "1.2.3+a-b" has build "a-b" and
  // no pre-release.
  size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return fail();
    rest = rest.substr(0, plus);
  }
  size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(rest.substr(dash + 1));
    if (!valid_identifiers(v.pre, true)) return fail();
    rest = rest.substr(0, dash);
  }
  uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    size_t dot = rest.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return fail();
    if (!parse_number(rest.substr(0, dot), *parts[i])) return fail();
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
  }
  return v;
}

}  // namespace ovp
