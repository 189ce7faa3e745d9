// File: own_page.cc
// is_own_page: the guard of the commands that only the panel page in the
// main window may use. Every failure is simply false.
#include "src/common/own_page.h"

#include "src/common/panel.h"

namespace orvex {

bool is_own_page_for(std::string_view label, const ovp::Result<std::string>& current_address) {
  return current_address && is_https_on_panel_host(*current_address) && label == "main";
}

bool is_own_page(const ovp::WebviewWindow& window) {
  return is_own_page_for(window.label(), window.url());
}

}  // namespace orvex
