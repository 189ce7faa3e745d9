// File: offline_page.h
// The bilingual offline page shown in the main window in place of the
// browser's error page when a navigation fails; it retries the start address.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell/shell.h"

namespace orvex {

// The handler's captures; owned by the webview's navigation handler.
struct OfflinePageEnv {
  std::string title;          // a fresh app_title()
  std::string start_address;  // a copy of the start address
};

// "&" -> "&amp;", then "<" -> "&lt;", ">" -> "&gt;", "\"" -> "&quot;".
std::string html_escape(std::string_view text);

// "کدِ خطا · error " and the status in decimal.
std::string offline_error_text(int web_error_status);

// The page for a failed navigation: the title (twice) and the error text,
// HTML-escaped, and a script whose U is exactly `start_address`.
std::string offline_page_html(std::string_view title, int web_error_status,
                              std::string_view start_address);

// Switches the built-in error page off and registers on_navigation_completed
// for the webview's whole life. Main thread. `webview` must live as long as
// the webview it stands for (the shell's facade does).
void install_offline_page(ovp::PlatformWebview& webview, OfflinePageEnv env);

// Shows the offline page after every failed navigation except a cancelled
// one (status 14). Failures of the webview call are ignored.
void on_navigation_completed(ovp::PlatformWebview& sender, const OfflinePageEnv& env,
                             const ovp::NavigationCompleted& event);

}  // namespace orvex
