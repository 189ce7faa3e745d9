// File: installer_language.h
// The boot language: the interface language that the installer left in the
// registry value "Installer Language", asked of the "reg" console tool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvex {

// "fa", "en" or "ar" from the first manufacturer candidate (the publisher,
// then the identifier's second dot-separated segment) whose "reg query"
// output ends in a number; nothing when no candidate gives one, or when that
// number's primary language is none of the three (later candidates are then
// not tried). A missing "reg" only moves on to the next candidate.
std::optional<std::string> installer_language(const std::optional<std::string>& product_name,
                                              const std::optional<std::string>& publisher,
                                              const std::string& identifier);

// The last Unicode-white-space separated word of `output` (bytes; invalid
// sequences read as U+FFFD); empty when there is none.
std::string last_word(std::string_view output);

// An optional "+", then one or more ASCII digits and nothing else, at most
// 4294967295; nothing otherwise.
std::optional<uint32_t> parse_u32_strict(std::string_view word);

}  // namespace orvex
