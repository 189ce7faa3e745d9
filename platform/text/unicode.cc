// File: unicode.cc
// UTF-8 checks, decoding and White_Space trimming on ICU.
#include "platform/text/unicode.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace ovp::unicode {

// Checks, repairs, measures and trims UTF-8 text with ICU. next_code_point is the shared step: the
// trimming, repairing and counting loops pass it a byte index that it moves forward, and
// append_utf8 writes code points back as bytes. No state is kept between calls.
bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(text.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

bool is_white_space(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

char32_t next_code_point(std::string_view text, size_t& pos) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  auto i = static_cast<int32_t>(pos);
  UChar32 c;
  // U8_NEXT reads the first byte unchecked, so `pos` must be below the size. It moves on by at
  // least one byte, which lets the callers' loops end.
  U8_NEXT(s, i, static_cast<int32_t>(text.size()), c);
  pos = static_cast<size_t>(i);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t c) {
  uint8_t buf[U8_MAX_LENGTH];
  int32_t len = 0;
  UBool error = false;
  U8_APPEND(buf, len, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
  // Set for surrogates and for values above U+10FFFF.
  if (error) {
    out += "\xEF\xBF\xBD";
    return;
  }
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
}

std::string_view trim_white_space(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t next = start;
    if (!is_white_space(next_code_point(text, next))) break;
    start = next;
  }
  size_t end = text.size();
  // Text that is all white space skips this loop, as `start` has reached the end. For "a" plus
  // U+00A0 (bytes 61 C2 A0), `lead` goes from 2 to 1 and `end` becomes 1.
  while (end > start) {
    // Step back to the lead byte of the last code point.
    size_t lead = end - 1;
    while (lead > start && (static_cast<uint8_t>(text[lead]) & 0xC0) == 0x80) --lead;
    size_t probe = lead;
    if (!is_white_space(next_code_point(text, probe))) break;
    end = lead;
  }
  return text.substr(start, end - start);
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) append_utf8(out, next_code_point(bytes, pos));
  return out;
}

size_t utf16_length(std::string_view text) {
  // Code points above U+FFFF count as a surrogate pair.
  size_t units = 0;
  size_t pos = 0;
  while (pos < text.size()) units += next_code_point(text, pos) > 0xFFFF ? 2 : 1;
  return units;
}

}  // namespace ovp::unicode
