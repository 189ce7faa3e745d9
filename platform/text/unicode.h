// File: unicode.h
// The few Unicode properties the program needs, answered by ICU.
#pragma once

#include <string>
#include <string_view>

namespace ovp::unicode {

// True when `text` is well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view text);

// True for the characters of the White_Space property.
bool is_white_space(char32_t c);

// `text` without leading and trailing White_Space characters. `text` must be
// valid UTF-8; the result is a view into it.
std::string_view trim_white_space(std::string_view text);

// Decodes one code point at `pos` and advances it; U+FFFD (and one byte) for
// an invalid sequence.
char32_t next_code_point(std::string_view text, size_t& pos);

// Appends the UTF-8 form of `c`.
void append_utf8(std::string& out, char32_t c);

// Replaces each invalid sequence by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Length of `text` in UTF-16 code units (valid UTF-8 expected).
size_t utf16_length(std::string_view text);

}  // namespace ovp::unicode
