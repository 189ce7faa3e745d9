// File: panel.cc
#include "src/common/panel.h"

#include "platform/url/url.h"

namespace orvex {

const std::optional<std::string>& panel_host() {
  static const std::optional<std::string> host = [] {
    auto url = ovp::Url::parse(BUILTIN_PANEL_URL);
    return url ? url->host() : std::nullopt;
  }();
  return host;
}

bool is_https_on_panel_host(std::string_view address) {
  auto url = ovp::Url::parse(address);
  if (!url || url->scheme() != "https") return false;
  return url->host() && panel_host() && *url->host() == *panel_host();
}

}  // namespace orvex
