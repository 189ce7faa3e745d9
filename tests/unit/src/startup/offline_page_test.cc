// File: offline_page_test.cc
// The offline page's exact text, its escaping (the retry address read back by
// a script engine), and the navigation handler on a fake webview.
#include "src/startup/offline_page.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/common/panel.h"
#include "tests/support/node_eval.h"

namespace orvex {
namespace {

// The page written out piece by piece, independently of the template file.
std::string expected_page(const std::string& title, const std::string& error, const std::string& start) {
  // All three arguments go in as they are, the title both in the title element and in the heading,
  // so a caller must pass text that needs no escaping or is already escaped. The start address
  // sits in a script string, where HTML entities are not decoded, so an "&" in it is expected
  // unchanged.
  return "<!doctype html><html lang=\"fa\" dir=\"rtl\"><head><meta charset=\"utf-8\"><meta "
         "name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n<title>" +
         title + "</title><style>\n" +
         "html,body{margin:0;height:100%;background:#0b1220;color:#e6edf6;font-family:Vazirmatn,"
         "\"Segoe UI\",Tahoma,sans-serif}\n"
         "main{min-height:100%;display:flex;flex-direction:column;align-items:center;justify-content:"
         "center;gap:14px;padding:24px;text-align:center}\n"
         "h1{font-size:22px;margin:0} p{margin:0;color:#9fb0c8;line-height:1.9;max-width:520px} "
         ".en{direction:ltr;font-size:13px;color:#7f8ea6}\n"
         "button{margin-top:8px;padding:10px 26px;border-radius:12px;border:0;background:#2f8f5b;"
         "color:#fff;font-size:15px;cursor:pointer}\n"
         "small{color:#56657d;direction:ltr}\n"
         "</style></head><body><main>\n"
         "<div style=\"font-size:44px\">\U0001F4E1</div>\n"
         "<h1>" +
         title + "</h1>\n" +
         "<p>به کارسازِ اروکس دسترسی نیست. پیوندِ اینترنت را بررسی کنید؛ هر ده ثانیه خودمان دوباره "
         "می\u200cکوشیم.</p>\n"
         "<p class=\"en\">The Orvex server cannot be reached. Check the internet connection \u2014 we "
         "retry every 10 seconds.</p>\n"
         "<button id=\"r\">دوباره بکوش \u00b7 Retry</button>\n"
         "<small>" +
         error + "</small>\n</main><script>\nvar U=\"" + start +
         "\";function go(){location.replace(U);}\n"
         "document.getElementById('r').onclick=go;setInterval(go,10000);\n"
         "</script></body></html>";
}

// The value of the page's U, as a script engine reads it.
std::string retry_address_of(const std::string& page) {
  const std::string open = "<script>\nvar U=";
  const std::string close = ";function go()";
  const auto a = page.find(open);
  const auto b = page.find(close);
  // ASSERT macros need a function that returns void, so the misses are recorded with EXPECT and
  // the early return below keeps npos out of the position arithmetic.
  EXPECT_NE(a, std::string::npos);
  EXPECT_NE(b, std::string::npos);
  if (a == std::string::npos || b == std::string::npos) return {};
  const std::string literal = page.substr(a + open.size(), b - a - open.size());
  // JSON.stringify turns line breaks and quotes in the value into escapes for the trip through
  // standard output. With exceptions switched off, text that does not parse gives a discarded
  // value instead of a throw.
  const auto read = nlohmann::json::parse(
      testing::node_eval("process.stdout.write(JSON.stringify(" + literal + "))"), nullptr, false);
  // A discarded value is no string either, so a page whose script cannot be read fails the
  // comparison in the caller with this marker text.
  return read.is_string() ? read.get<std::string>() : std::string("(not a string)");
}

// The search moves on by one character after each hit, so overlapping matches count too: "aa"
// occurs twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(OfflinePage, IsExactForThePlainCase) {
  EXPECT_EQ(offline_page_html("Quorilan", 12, BUILTIN_PANEL_URL),
            expected_page("Quorilan", "کدِ خطا · error 12", std::string(BUILTIN_PANEL_URL)));
  // A title outside ASCII must come through unchanged, and status 0 is still printed as a number
  // rather than left out.
  EXPECT_EQ(offline_page_html("کورلان", 0, "https://h/"),
            expected_page("کورلان", "کدِ خطا · error 0", "https://h/"));
}

TEST(OfflinePage, ErrorTextIsSignedDecimal) {
  // The smallest int is written as a subtraction because 2147483648 does not fit an int, so
  // negating it would not give an int literal.
  const std::pair<int, const char*> cases[] = {
      {0, "کدِ خطا · error 0"}, {13, "کدِ خطا · error 13"}, {-1, "کدِ خطا · error -1"},
      {2147483647, "کدِ خطا · error 2147483647"}, {-2147483647 - 1, "کدِ خطا · error -2147483648"}};
  for (const auto& [status, text] : cases) {
    SCOPED_TRACE(status);
    EXPECT_EQ(offline_error_text(status), text);
  }
}

TEST(OfflinePage, HtmlEscape) {
  // Only "&", "<", ">" and the double quote change. Text that already looks escaped is escaped
  // again, "&lt;" to "&amp;lt;", while the "&" of a replacement just written must not be: "<"
  // gives "&lt;". Apostrophes, control characters and Persian letters pass through.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a&b", "a&amp;b"},
      {"&lt;", "&amp;lt;"},
      {"<b x=\"1\">", "&lt;b x=&quot;1&quot;&gt;"},
      {"it's", "it's"},
      {"\t\x01\u00a0کورلان", "\t\x01\u00a0کورلان"},
      {"&&<<>>\"\"", "&amp;&amp;&lt;&lt;&gt;&gt;&quot;&quot;"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(html_escape(in), out);
  }
}

TEST(OfflinePage, HostileValuesStayInTheirPlace) {
  // The braces look like places to fill in, so they show that text already inserted is not
  // searched again. A second pass over the title would put the address or the error into it.
  const std::string title = "Q&A <b>\"x\"</b> {{START}} {{ERROR}}";
  // Each address holds something that could end the string literal or the script element early: a
  // closing tag, quotes and a backslash, a comment opening, or line separators. The last one
  // repeats the marker form within the address itself.
  const std::vector<std::string> starts = {
      std::string(BUILTIN_PANEL_URL),
      "https://h/app/kvt?a=1&b=2&amp;c",
      "https://h/?x=</script><script>alert(1)</script>",
      "https://h/?q=\"';alert(1);//\\",
      "https://h/?<!--<script>",
      "https://h/?nl=\n\r\u2028\u2029&nbsp=\u00a0&zwnj=\u200c",
      "https://h/{{TITLE}}{{START}}",
  };
  for (const auto& start : starts) {
    SCOPED_TRACE(start);
    const std::string page = offline_page_html(title, 12, start);
    // The script must read back exactly the address passed in, whatever escapes the literal uses
    // to write it.
    EXPECT_EQ(retry_address_of(page), start);
    // The page has one script element of its own, so a tag coming from the address would raise
    // this count to 2.
    EXPECT_EQ(count(page, "<script"), 1u);
    EXPECT_EQ(count(page, "</script"), 1u);
    // Inside a script, "<!--" followed by "<script" makes an HTML parser pass over the next
    // closing tag, so this sequence may not appear even within the string.
    EXPECT_EQ(count(page, "<!--"), 0u);
    EXPECT_EQ(count(page, "<title>Q&amp;A &lt;b&gt;&quot;x&quot;&lt;/b&gt; {{START}} {{ERROR}}</title>"), 1u);
    EXPECT_EQ(count(page, "<h1>Q&amp;A &lt;b&gt;&quot;x&quot;&lt;/b&gt; {{START}} {{ERROR}}</h1>"), 1u);
    EXPECT_EQ(count(page, "<small>کدِ خطا · error 12</small>"), 1u);
    EXPECT_TRUE(page.ends_with("</script></body></html>"));
  }
}

// A webview that records what the handler does with it.
class FakeWebview : public ovp::PlatformWebview {
 public:
  void set_builtin_error_page_enabled(bool enabled) override { builtin_error_page.push_back(enabled); }
  void add_navigation_completed(std::function<void(const ovp::NavigationCompleted&)> handler) override {
    // The handler is only stored here. It runs when a test calls complete(), after installation
    // has returned.
    handlers.push_back(std::move(handler));
  }
  ovp::Status navigate_to_string(const std::string& html) override {
    // The page is recorded before the failure is reported, so shown counts attempts and not
    // successes.
    shown.push_back(html);
    if (fail_navigate) return ovp::make_error("the webview is gone");
    return {};
  }
  void complete(bool success, int status) {
    // Handlers run at once and in order of registration, so shown can be checked right after the
    // call.
    for (auto& h : handlers) h(ovp::NavigationCompleted{success, status});
  }

  std::vector<bool> builtin_error_page;
  std::vector<std::function<void(const ovp::NavigationCompleted&)>> handlers;
  std::vector<std::string> shown;
  bool fail_navigate = false;
};

TEST(OfflinePage, InstallSwitchesTheBuiltInPageOffAndRegistersOneHandler) {
  FakeWebview webview;
  // The settings object is a temporary that ends with this statement, while the handler runs
  // later, so the handler cannot refer back to it.
  install_offline_page(webview, OfflinePageEnv{"Quorilan", "https://h/app/kvt?a=1&b=2"});
  EXPECT_EQ(webview.builtin_error_page, std::vector<bool>{false});
  ASSERT_EQ(webview.handlers.size(), 1u);

  struct Case {
    bool success;
    int status;
    bool shows;
  };
  // Success wins over the status, as {true, 12} shows nothing. Among the failures here, 14 alone
  // shows no page; zero, negative and other codes do.
  const Case cases[] = {
      {true, 0, false}, {true, 12, false}, {false, 14, false}, {false, 12, true},
      {false, 13, true}, {false, 0, true}, {false, 7, true}, {false, -3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.success) + " " + std::to_string(c.status));
    // One webview and one handler serve all the cases, so earlier pages must go before the count
    // is checked.
    webview.shown.clear();
    webview.complete(c.success, c.status);
    if (!c.shows) {
      EXPECT_TRUE(webview.shown.empty());
      continue;
    }
    ASSERT_EQ(webview.shown.size(), 1u);
    // The status of this very navigation must reach the page, and the address must arrive with its
    // "&" unescaped by the installer.
    EXPECT_EQ(webview.shown[0], offline_page_html("Quorilan", c.status, "https://h/app/kvt?a=1&b=2"));
  }

  // A failing navigate_to_string is ignored; the next failure shows the page again.
  webview.fail_navigate = true;
  webview.shown.clear();
  webview.complete(false, 12);
  webview.complete(false, 6);
  // Both attempts are counted although each returned an error, so the first failure did not stop
  // the handler from trying again.
  EXPECT_EQ(webview.shown.size(), 2u);
}

}  // namespace
}  // namespace orvex
