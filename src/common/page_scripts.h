// File: page_scripts.h
// The initialization scripts of the program's windows, rendered from the
// embedded bridge script, and the one escaping routine for values spliced
// into page scripts.
#pragma once

#include <string>
#include <string_view>

namespace orvex {

// `value` as a double-quoted JavaScript string literal (see page_scripts.cc).
std::string script_literal(std::string_view value);

// "window.__OV_PANEL_URL=" lit(start) ";\n" "window.__OV_BOOT_LANG=" lit(lang) ";\n" BRIDGE_SCRIPT
std::string main_init_script(std::string_view start_address, std::string_view boot_language);

// "window.__OV_PANEL_URL=" lit(parsed BUILTIN_PANEL_URL) ";\n" BRIDGE_SCRIPT
std::string open_window_init_script(std::string_view serialized_builtin_panel_url);

// The bridge script text (desktop bridge + launcher guard).
std::string_view bridge_script();

}  // namespace orvex
