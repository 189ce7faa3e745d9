// File: window_commands_test.cc
// Window commands: the op sequences on a recording window, the clamps,
// labels, titles, the panel-address checks and argument errors.
#include "src/commands/window_commands.h"

#include <gtest/gtest.h>

#include <sstream>

#include "src/common/panel.h"
#include "tests/support/call_helpers.h"

namespace orvex {
namespace {

using nlohmann::json;
using testing::Answer;
using testing::call_once;

class RecordingWindow final : public WindowControl {
 public:
  std::vector<std::string> log;
  std::string failing;  // the operation that fails, by name

  ovp::Status show() override { return record("show"); }
  ovp::Status set_focus() override { return record("focus"); }
  ovp::Status close() override { return record("close"); }
  ovp::Status set_size(double w, double h) override {
    std::ostringstream s;
    s << "size " << w << "x" << h;
    log.push_back(s.str());
    return failing == "size" ? ovp::Status(ovp::Error{"size failed"}) : ovp::Status();
  }
  ovp::Status center() override { return record("center"); }
  ovp::Status set_decorations(bool on) override { return record(on ? "decorations on" : "decorations off"); }
  ovp::Status maximize() override { return record("maximize"); }
  ovp::Status unmaximize() override { return record("unmaximize"); }
  ovp::Status set_fullscreen(bool on) override { return record(on ? "fullscreen on" : "fullscreen off"); }

 private:
  ovp::Status record(const std::string& what) {
    log.push_back(what);
    if (what.rfind(failing, 0) == 0 && !failing.empty()) return ovp::Error{what + " failed"};
    return {};
  }
};

TEST(WindowCtl, OpsRunTheirOperationsInOrder) {
  using V = std::vector<std::string>;
  struct Case {
    std::string op;
    std::optional<double> w, h;
    std::string failing;
    V log;
    std::string error;  // empty: success
  } cases[] = {
      {"size", {}, {}, "", {"fullscreen off", "unmaximize", "size 1280x800", "center"}, ""},
      {"size", 100, 99999, "", {"fullscreen off", "unmaximize", "size 320x4320", "center"}, ""},
      {"size", 99999, 1, "", {"fullscreen off", "unmaximize", "size 7680x240", "center"}, ""},
      {"size", 640.5, 480.25, "", {"fullscreen off", "unmaximize", "size 640.5x480.25", "center"}, ""},
      // Results of the preparatory steps and of centring are ignored.
      {"size", {}, {}, "fullscreen", {"fullscreen off", "unmaximize", "size 1280x800", "center"}, ""},
      {"size", {}, {}, "center", {"fullscreen off", "unmaximize", "size 1280x800", "center"}, ""},
      // A failed resize replies its text and does not centre.
      {"size", {}, {}, "size", {"fullscreen off", "unmaximize", "size 1280x800"}, "size failed"},
      {"close", 5, 5, "", {"close"}, ""},
      {"close", {}, {}, "close", {"close"}, "close failed"},
      {"front", {}, {}, "", {"show", "focus"}, ""},
      {"front", {}, {}, "show", {"show", "focus"}, ""},
      {"front", {}, {}, "focus", {"show", "focus"}, "focus failed"},
      {"framed", {}, {}, "", {"decorations on"}, ""},
      {"frameless", {}, {}, "decorations", {"decorations off"}, "decorations off failed"},
      {"maximize", {}, {}, "", {"maximize"}, ""},
      {"fullscreen", {}, {}, "", {"fullscreen on"}, ""},
      {"Size", {}, {}, "", {}, "orvex_window_ctl: unknown op"},
      {"close ", {}, {}, "", {}, "orvex_window_ctl: unknown op"},
      {"", {}, {}, "", {}, "orvex_window_ctl: unknown op"},
      {"minimize", {}, {}, "", {}, "orvex_window_ctl: unknown op"},
      {std::string("size\0", 5), {}, {}, "", {}, "orvex_window_ctl: unknown op"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op + " failing=" + c.failing);
    RecordingWindow window;
    window.failing = c.failing;
    auto status = apply_window_op(window, c.op, c.w, c.h);
    EXPECT_EQ(window.log, c.log);
    EXPECT_EQ(status ? std::string() : status.error().message, c.error);
  }
}

TEST(WindowSizes, DefaultsAndClamps) {
  struct Case {
    std::optional<double> w, h;
    double ctl_w, ctl_h, open_w, open_h;
  } cases[] = {
      {{}, {}, 1280, 800, 1280, 800},
      {100, 99999, 320, 4320, 480, 4320},
      {0, 0, 320, 240, 480, 360},
      {-5000, -1, 320, 240, 480, 360},
      {400, 300, 400, 300, 480, 360},
      {7681, 4321, 7680, 4320, 7680, 4320},
      {1e308, 1e308, 7680, 4320, 7680, 4320},
      {1920.5, 1080.5, 1920.5, 1080.5, 1920.5, 1080.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w.value_or(-1));
    auto ctl = window_ctl_size(c.w, c.h);
    auto open = open_window_size(c.w, c.h);
    EXPECT_EQ(ctl.width, c.ctl_w);
    EXPECT_EQ(ctl.height, c.ctl_h);
    EXPECT_EQ(open.width, c.open_w);
    EXPECT_EQ(open.height, c.open_h);
  }
}

TEST(WindowLabel, KeepsOnlyLabelCharactersUpTo48) {
  struct Case {
    std::optional<std::string> in;
    std::string out;
  } cases[] = {
      {std::nullopt, "orvex-game"},
      {"", "orvex-game"},
      {"My Game #1", "MyGame1"},
      {std::string(60, 'a'), std::string(48, 'a')},
      {"###", "orvex-game"},
      {"بازی", "orvex-game"},
      {"orvex-battle-7", "orvex-battle-7"},
      {"a/b\\c:d.e", "abcde"},
      {"under_score-dash", "under_score-dash"},
      {std::string(47, 'x') + "é" + "yz", std::string(47, 'x') + "y"},
      {std::string("ma\0in", 5), "main"},
      {"\xff\xfe\x80main", "main"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.value_or("<absent>"));
    EXPECT_EQ(sanitize_window_label(c.in), c.out);
  }
}

TEST(WindowTitle, GivenTitleElseDefault) {
  EXPECT_EQ(default_window_title(std::nullopt), "اروکس");
  EXPECT_EQ(default_window_title(std::string()), "");
  EXPECT_EQ(default_window_title(std::string("Game")), "Game");
  EXPECT_EQ(window_build_error_text(ovp::Error{"a webview with label `x` already exists"}),
            "a webview with label `x` already exists");
}

TEST(PanelAddress, OnlyHttpsOnThePanelHostInNormalForm) {
  const std::string host = *ovp::Url::parse(BUILTIN_PANEL_URL)->host();
  struct Case {
    std::string url;
    std::string expect;  // the href, or "!" + the open-window text
  } cases[] = {
      {std::string(BUILTIN_PANEL_URL), std::string(BUILTIN_PANEL_URL)},
      {"https://" + host + ":9/other/../path?q#f", "https://" + host + ":9/path?q#f"},
      {"HTTPS://" + host + "/A", "https://" + host + "/A"},
      {"https://user:pw@" + host + "/", "https://user:pw@" + host + "/"},
      {"http://" + host + "/app/kvt", "!orvex_open_window: foreign host refused"},
      {"https://" + host + ".evil.example/", "!orvex_open_window: foreign host refused"},
      {"https://" + host + "@evil.example/", "!orvex_open_window: foreign host refused"},
      {"https://evil.example/" + host, "!orvex_open_window: foreign host refused"},
      {"file:///etc/passwd", "!orvex_open_window: foreign host refused"},
      {"javascript:alert(1)", "!orvex_open_window: foreign host refused"},
      {"not a url", "!orvex_open_window: bad address"},
      {"", "!orvex_open_window: bad address"},
      {"https://", "!orvex_open_window: bad address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = panel_address(c.url, OPEN_WINDOW_TEXTS);
    EXPECT_EQ(got ? got->href() : "!" + got.error().message, c.expect);
  }
  // The second-instance command's texts carry no prefix.
  EXPECT_EQ(panel_address("nope", OPEN_APP_WINDOW_TEXTS).error().message, "bad address");
  EXPECT_EQ(panel_address("https://evil.example/", OPEN_APP_WINDOW_TEXTS).error().message, "foreign host refused");
}

TEST(OpenAppWindow, ChildGetsExactlyTheNormalForm) {
  const std::string host = *ovp::Url::parse(BUILTIN_PANEL_URL)->host();
  auto url = panel_address("HTTPS://" + host + "/app/kvt?x=1", OPEN_APP_WINDOW_TEXTS);
  ASSERT_TRUE(url);
  auto cmd = app_window_command("/opt/orvex/orvex-kvt", *url);
  EXPECT_EQ(cmd.program, "/opt/orvex/orvex-kvt");
  EXPECT_EQ(cmd.args, (std::vector<std::string>{"https://" + host + "/app/kvt?x=1"}));
  EXPECT_EQ(cmd.in, ovp::process::Stdio::kInherit);
  EXPECT_EQ(cmd.out, ovp::process::Stdio::kInherit);
  EXPECT_EQ(cmd.err, ovp::process::Stdio::kInherit);
}

TEST(WindowCommands, ArgumentAndAddressErrorsComeFirst) {
  const std::string host = *ovp::Url::parse(BUILTIN_PANEL_URL)->host();
  using Fn = void (*)(ovp::Invoke&);
  struct Case {
    const char* command;
    Fn fn;
    json args;
    std::string expect;
  } cases[] = {
      {"orvex_window_ctl", window_ctl, json{{"op", "size"}}, "current webview is not a WebviewWindow"},
      {"orvex_open_window", open_window, json::object(),
       "invalid args `url` for command `orvex_open_window`: command orvex_open_window missing required key url"},
      // Every argument is read before the address is looked at.
      {"orvex_open_window", open_window, json{{"url", "nope"}, {"width", "wide"}},
       "invalid args `width` for command `orvex_open_window`: invalid type: string \"wide\", expected f64"},
      {"orvex_open_window", open_window, json{{"url", "nope"}, {"title", 1}},
       "invalid args `title` for command `orvex_open_window`: invalid type: integer `1`, expected a string"},
      {"orvex_open_window", open_window, json{{"url", "nope"}, {"label", false}},
       "invalid args `label` for command `orvex_open_window`: invalid type: boolean `false`, expected a string"},
      {"orvex_open_window", open_window, json{{"url", "nope"}}, "orvex_open_window: bad address"},
      {"orvex_open_window", open_window, json{{"url", "http://" + host + "/"}, {"label", nullptr}},
       "orvex_open_window: foreign host refused"},
      {"orvex_open_app_window", open_app_window, json{{"url", 5}},
       "invalid args `url` for command `orvex_open_app_window`: invalid type: integer `5`, expected a string"},
      {"orvex_open_app_window", open_app_window, json{{"url", ":::"}}, "bad address"},
      {"orvex_open_app_window", open_app_window, json{{"url", "https://example.org/"}}, "foreign host refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    Answer got = call_once(c.command, c.args, c.fn);
    EXPECT_EQ(got.count, 1);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.body, c.expect);
  }
}

}  // namespace
}  // namespace orvex
