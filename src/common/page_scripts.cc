// File: page_scripts.cc
// Renders the windows' initialization scripts and writes values into them as
// JavaScript string literals.
#include "src/common/page_scripts.h"

#include <unicode/uchar.h>

#include <cstdio>

#include "orvex/build_settings.h"
#include "orvex/scripts.h"
#include "platform/text/unicode.h"

namespace orvex {
namespace {

// The bridge script's stand-in for the maker's domain.
constexpr std::string_view kMakerDomainToken = "__OV_MAKER_DOMAIN__";

bool needs_brace_form(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND)) return true;
  if (c == U' ') return false;
  switch (u_charType(cp)) {
    case U_CONTROL_CHAR:         // Cc
    case U_FORMAT_CHAR:          // Cf
    case U_SURROGATE:            // Cs
    case U_PRIVATE_USE_CHAR:     // Co
    case U_UNASSIGNED:           // Cn
    case U_LINE_SEPARATOR:       // Zl
    case U_PARAGRAPH_SEPARATOR:  // Zp
    case U_SPACE_SEPARATOR:      // Zs
      return true;
    default:
      return false;
  }
}

void append_brace_form(std::string& out, char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
  out += buf;
}

std::string render_bridge_script() {
  std::string_view raw = scripts::bridge_script_text();
  // The script ends with its last block; an editor's final line feed is not part of it.
  while (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
  std::string out(raw);
  const auto at = out.find(kMakerDomainToken);
  if (at != std::string::npos) {
    out.replace(at, kMakerDomainToken.size(), script_literal(build::kMakerDomain));
  }
  return out;
}

}  // namespace

std::string script_literal(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  size_t pos = 0;
  while (pos < value.size()) {
    // Invalid bytes come out as U+FFFD, so the literal is always valid UTF-8.
    const char32_t c = ovp::unicode::next_code_point(value, pos);
    switch (c) {
      case U'\0':
        // "\0" before a digit would read as an octal escape: use the brace form there.
        if (pos < value.size() && value[pos] >= '0' && value[pos] <= '9') {
          append_brace_form(out, c);
        } else {
          out += "\\0";
        }
        continue;
      case U'\t': out += "\\t"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\\': out += "\\\\"; continue;
      case U'"': out += "\\\""; continue;
      default: break;
    }
    if (needs_brace_form(c)) {
      append_brace_form(out, c);
    } else {
      ovp::unicode::append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

std::string main_init_script(std::string_view start_address, std::string_view boot_language) {
  std::string out = "window.__OV_PANEL_URL=";
  out += script_literal(start_address);
  out += ";\nwindow.__OV_BOOT_LANG=";
  out += script_literal(boot_language);
  out += ";\n";
  out += bridge_script();
  return out;
}

std::string open_window_init_script(std::string_view serialized_builtin_panel_url) {
  std::string out = "window.__OV_PANEL_URL=";
  out += script_literal(serialized_builtin_panel_url);
  out += ";\n";
  out += bridge_script();
  return out;
}

std::string_view bridge_script() {
  static const std::string text = render_bridge_script();
  return text;
}

}  // namespace orvex
