// File: panel.h
// The panel address built into the program, and the panel host that the
// shell's own address checks compare with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orvex/build_settings.h"

namespace orvex {

// "https://" + platform host + "/app/kvt?standalone=1&sv=1.0.0.2".
inline constexpr std::string_view BUILTIN_PANEL_URL = build::kBuiltinPanelUrl;

// The host of BUILTIN_PANEL_URL as the URL parser serialises it; nothing
// when it does not parse (never with a sane build setting).
const std::optional<std::string>& panel_host();

// True when `address` parses, its scheme is exactly "https", and its host
// equals the panel host byte for byte.
bool is_https_on_panel_host(std::string_view address);

}  // namespace orvex
