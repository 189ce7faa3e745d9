// File: url_internal.h
// Pieces of the URL parser shared by its files: percent-encode sets,
// percent-decoding and the host parser. Not for callers outside platform/url*.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovp::url_detail {

// The code point sets whose members are written as %XX. Each set contains
// the one before it; every byte above 0x7E is in all of them.
enum class EncodeSet {
  kC0Control,
  kFragment,
  kQuery,
  kSpecialQuery,
  kPath,
  kUserinfo,
};

bool in_encode_set(unsigned char c, EncodeSet set);

// The value of a hex digit of either case, or -1.
inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends `c`, or its %XX form when it is in `set`.
void append_percent_encoded(std::string& out, unsigned char c, EncodeSet set);

// Appends every byte of `text`, encoding those in `set`.
void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set);

// Turns each valid %XX into its byte; a lone or malformed "%" stays as is.
std::string percent_decode(std::string_view text);

// The host parser: an IPv6 literal in brackets, an opaque host when
// `is_opaque` (non-special schemes), else a domain made ASCII, or an IPv4
// address when the domain ends in a number. Answers the serialised host, or
// nothing on failure.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace ovp::url_detail
