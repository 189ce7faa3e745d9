// File: start_address.cc
#include "src/startup/start_address.h"

#include <cstdlib>
#include <utility>

#include "platform/text/unicode.h"
#include "src/common/panel.h"

namespace orvex {
namespace {

struct Language {
  std::string_view code;
  uint16_t primary;
};

// Windows primary language ids of the common interface languages.
constexpr Language kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
    {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
    {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
    {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18},
    {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D}, {"th", 0x1E},
    {"tr", 0x1F}, {"ur", 0x20}, {"id", 0x21}, {"uk", 0x22}, {"be", 0x23}, {"sl", 0x24},
    {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"tg", 0x28}, {"fa", 0x29}, {"vi", 0x2A},
    {"hy", 0x2B}, {"az", 0x2C}, {"ps", 0x63}, {"ckb", 0x92},
};

struct Sublanguage {
  uint16_t primary;
  std::string_view territory;
  uint16_t sub;
};

// Territories whose sublanguage is not the default (1).
constexpr Sublanguage kSublanguages[] = {
    {0x09, "GB", 2}, {0x09, "AU", 3}, {0x09, "CA", 4}, {0x09, "NZ", 5}, {0x09, "IE", 6},
    {0x09, "ZA", 7}, {0x09, "IN", 16},
    {0x01, "IQ", 2}, {0x01, "EG", 3}, {0x01, "LY", 4}, {0x01, "DZ", 5}, {0x01, "MA", 6},
    {0x01, "TN", 7}, {0x01, "OM", 8}, {0x01, "YE", 9}, {0x01, "SY", 10}, {0x01, "JO", 11},
    {0x01, "LB", 12}, {0x01, "KW", 13}, {0x01, "AE", 14}, {0x01, "BH", 15}, {0x01, "QA", 16},
};

constexpr uint16_t kEnglishUs = 0x0409;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string choose_start_address(const std::vector<std::string>& args) {
  if (args.size() < 2) return std::string(BUILTIN_PANEL_URL);
  const std::string& first = args[1];
  // Bytes that are not UTF-8 are no address at all.
  if (!ovp::unicode::is_valid_utf8(first)) return std::string(BUILTIN_PANEL_URL);
  if (!is_https_on_panel_host(first)) return std::string(BUILTIN_PANEL_URL);
  return first;
}

uint16_t language_id_for_locale(std::string_view locale) {
  // language[_territory][.codeset][@modifier]
  const auto cut = locale.find_first_of(".@");
  if (cut != std::string_view::npos) locale = locale.substr(0, cut);
  std::string_view territory;
  const auto sep = locale.find_first_of("_-");
  std::string_view language = locale.substr(0, sep);
  if (sep != std::string_view::npos) territory = locale.substr(sep + 1);

  std::string lang;
  for (char c : language) lang += ascii_lower(c);
  std::string terr;
  for (char c : territory) terr += ascii_upper(c);

  for (const auto& l : kLanguages) {
    if (l.code != lang) continue;
    uint16_t sub = 1;
    for (const auto& s : kSublanguages) {
      if (s.primary == l.primary && s.territory == terr) sub = s.sub;
    }
    return static_cast<uint16_t>(sub << 10 | l.primary);
  }
  return kEnglishUs;
}

uint16_t user_default_ui_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return language_id_for_locale(value);
  }
  return kEnglishUs;
}

std::string app_title_for(uint16_t language_id) {
  return (language_id & 0x3FF) == 0x29 ? "کورلان" : "Quorilan";
}

std::string app_title() { return app_title_for(user_default_ui_language()); }

}  // namespace orvex
