// File: offline_page.cc
#include "src/startup/offline_page.h"

#include <utility>

#include "orvex/scripts.h"
#include "src/common/page_scripts.h"

namespace orvex {
namespace {

constexpr int kOperationCanceled = 14;

// The contents of a double-quoted string inside a script element: the
// literal's escapes, plus "<" and ">" so that nothing can close the element
// or open a comment in it.
std::string script_string_content(std::string_view value) {
  const std::string literal = script_literal(value);
  std::string out;
  out.reserve(literal.size());
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    const char c = literal[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else {
      out += c;
    }
  }
  return out;
}

// Fills the template's placeholders in one pass, so a value that happens to
// spell a placeholder is never expanded.
std::string fill(std::string_view tmpl, std::string_view title, std::string_view error,
                 std::string_view start) {
  const std::pair<std::string_view, std::string_view> slots[] = {
      {"{{TITLE}}", title}, {"{{ERROR}}", error}, {"{{START}}", start}};
  std::string out;
  out.reserve(tmpl.size() + 2 * title.size() + error.size() + start.size());
  size_t pos = 0;
  while (pos < tmpl.size()) {
    bool matched = false;
    if (tmpl[pos] == '{') {
      for (const auto& [name, value] : slots) {
        if (tmpl.substr(pos, name.size()) == name) {
          out += value;
          pos += name.size();
          matched = true;
          break;
        }
      }
    }
    if (!matched) out += tmpl[pos++];
  }
  return out;
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string offline_error_text(int web_error_status) {
  return "کدِ خطا · error " + std::to_string(web_error_status);
}

std::string offline_page_html(std::string_view title, int web_error_status,
                              std::string_view start_address) {
  return fill(scripts::offline_page_template_text(), html_escape(title),
              html_escape(offline_error_text(web_error_status)),
              script_string_content(start_address));
}

void install_offline_page(ovp::PlatformWebview& webview, OfflinePageEnv env) {
  webview.set_builtin_error_page_enabled(false);
  ovp::PlatformWebview* sender = &webview;
  webview.add_navigation_completed(
      [sender, env = std::move(env)](const ovp::NavigationCompleted& event) {
        on_navigation_completed(*sender, env, event);
      });
}

void on_navigation_completed(ovp::PlatformWebview& sender, const OfflinePageEnv& env,
                             const ovp::NavigationCompleted& event) {
  if (event.is_success) return;
  if (event.web_error_status == kOperationCanceled) return;
  (void)sender.navigate_to_string(
      offline_page_html(env.title, event.web_error_status, env.start_address));
}

}  // namespace orvex
