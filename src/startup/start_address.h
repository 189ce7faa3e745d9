// File: start_address.h
// The two choices main makes before the window shell runs: the start address
// (the accepted first argument, or BUILTIN_PANEL_URL) and the window title
// (by the user's interface language).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The first argument after the program's name when it is an https address on
// the panel host (kept exactly as typed), else BUILTIN_PANEL_URL. Arguments
// are bytes; one that is not valid UTF-8 is never accepted.
std::string choose_start_address(const std::vector<std::string>& args);

// A Windows-style language id (sublanguage << 10 | primary language) for a
// POSIX locale name such as "fa_IR.UTF-8"; en-US (0x0409) for "C", "POSIX",
// an empty name or a language not in the table.
uint16_t language_id_for_locale(std::string_view locale);

// The user's default interface language: the first non-empty of LC_ALL,
// LC_MESSAGES and LANG, as a language id.
uint16_t user_default_ui_language();

// "کورلان" when the primary language (id & 0x3FF) is Persian (0x29), else "Quorilan".
std::string app_title_for(uint16_t language_id);

// app_title_for(user_default_ui_language()).
std::string app_title();

}  // namespace orvex
