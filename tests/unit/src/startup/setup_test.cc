// File: setup_test.cc
// What setup decides without a window: where the main window opens, which
// start addresses get the offline page, and the main window's settings.
#include "src/startup/setup.h"

#include <gtest/gtest.h>

#include <string>

#include "src/common/page_scripts.h"
#include "src/common/panel.h"

namespace orvex {
namespace {

TEST(Setup, TheParsedSchemeDecidesWhereTheWindowOpens) {
  const std::string builtin(BUILTIN_PANEL_URL);
  struct Case {
    std::string opening;
    std::string href;  // empty: the embedded page
  };
  const Case cases[] = {
      {builtin, builtin},
      {"https://h.example/app/kvt?a=1&b=2", "https://h.example/app/kvt?a=1&b=2"},
      {"http://h.example/x", "http://h.example/x"},
      // Accepted start addresses typed with capitals or leading blanks open the panel too.
      {"HTTPS://H.Example/app/kvt", "https://h.example/app/kvt"},
      {"  \t\nhttps://h.example/app/kvt", "https://h.example/app/kvt"},
      {"\x01https://h.example/", "https://h.example/"},
      {"httpx://h.example/", ""},
      {"ftp://h.example/", ""},
      {"index.html", ""},
      {"", ""},
      {"  garbage", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opening);
    const auto address = main_window_address(c.opening);
    if (c.href.empty()) {
      ASSERT_TRUE(std::holds_alternative<std::string>(address));
      EXPECT_EQ(std::get<std::string>(address), "index.html");
      EXPECT_FALSE(is_web_address(c.opening));
    } else {
      ASSERT_TRUE(std::holds_alternative<ovp::Url>(address));
      EXPECT_EQ(std::get<ovp::Url>(address).href(), c.href);
      EXPECT_TRUE(is_web_address(c.opening));
    }
  }
}

TEST(SetupDeathTest, AnHttpAddressThatDoesNotParseIsAnUnexpectedFault) {
  EXPECT_DEATH(main_window_address("https://[::1/app"), "invalid start address");
  EXPECT_DEATH(main_window_address("http://"), "invalid start address");
}

TEST(Setup, MainWindowSettings) {
  const std::string start = "HTTPS://h.example/app/kvt?q=\"1\"";
  const auto spec = main_window_spec(main_window_address(start), "کورلان", start, "fa");
  EXPECT_EQ(spec.label, "main");
  ASSERT_TRUE(std::holds_alternative<ovp::Url>(spec.url));
  EXPECT_EQ(std::get<ovp::Url>(spec.url).href(), "https://h.example/app/kvt?q=%221%22");
  EXPECT_EQ(spec.title, "کورلان");
  EXPECT_EQ(spec.width, 1280);
  EXPECT_EQ(spec.height, 800);
  ASSERT_TRUE(spec.min_size.has_value());
  EXPECT_EQ(*spec.min_size, std::make_pair(480.0, 360.0));
  EXPECT_TRUE(spec.maximized);
  EXPECT_TRUE(spec.visible);
  // The script names the start address as typed, never the opening address.
  EXPECT_EQ(spec.init_script, main_init_script(start, "fa"));
  const auto handoff = main_window_spec(main_window_address("https://h.example/api/sso/session?ticket=t"),
                                        "Quorilan", start, "");
  EXPECT_EQ(handoff.init_script, main_init_script(start, ""));
}

}  // namespace
}  // namespace orvex
