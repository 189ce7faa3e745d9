// File: own_page.cc
// is_own_page: the guard of the commands that only the panel page in the
// main window may use. Every failure is simply false.
#include "src/own_page.h"

#include "platform/url.h"
#include "src/panel.h"

namespace orvex {

bool is_own_page_for(std::string_view label, const ovp::Result<std::string>& current_address) {
  static const ovp::Result<ovp::Url> builtin = ovp::Url::parse(BUILTIN_PANEL_URL);
  if (!current_address) return false;
  if (!builtin) return false;
  auto current = ovp::Url::parse(*current_address);
  if (!current || current->scheme() != "https") return false;
  const auto& a = current->host();
  const auto& b = builtin->host();
  if (a.has_value() != b.has_value()) return false;
  if (a && *a != *b) return false;
  return label == "main";
}

bool is_own_page(const ovp::WebviewWindow& window) {
  return is_own_page_for(window.label(), window.url());
}

}  // namespace orvex
