// File: signout_check_test.cc
// The sign-out check shared by the watcher and the focus check: when it
// reacts, what it asks of the main window, and what it answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signin_test_support.h"
#include "src/signin/startup.h"
#include "src/signin/startup_internal.h"

namespace orvex::signin {
namespace {

using testing::SigninBackend;
using testing::StderrCapture;

// Drives the sign-out check with a stamp file, a last-seen value and a fake main window, then
// compares the answer, the log and the requests made of the window. A stamp greater than the
// last-seen value makes the check log one line, store the stamp, clear the cookies and navigate to
// the start address if that parses; otherwise it only reads the window's address. The last-seen
// value is shared by the whole process, so each test of the check sets it first. The rest covers
// the watcher's loop order and the event test for gained focus.
const std::string kStart = "https://127.0.0.1:27443/app/kvt?standalone=1&sv=1.0.0.2";
const std::string kReactLine =
    "[orvex-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall\n";

// A main window that records what is asked of it.
struct FakeWindow {
  std::vector<std::string> calls;
  bool deliver = true;                               // requests delivered
  ovp::Result<std::string> url = std::string(kStart);  // the current address read

  // The callbacks hold a pointer to this window, so it must outlive the returned ops. Clear and
  // navigate follow `deliver`, while the address read answers with `url` whatever `deliver` says.
  MainWindowOps ops() {
    return MainWindowOps{
        [this]() -> ovp::Status {
          calls.push_back("clear");
          return deliver ? ovp::Status() : ovp::Status(ovp::Error{"gone"});
        },
        [this](const ovp::Url& to) -> ovp::Status {
          calls.push_back("navigate " + to.href());
          return deliver ? ovp::Status() : ovp::Status(ovp::Error{"gone"});
        },
        [this]() -> ovp::Result<std::string> {
          calls.push_back("url");
          return url;
        },
    };
  }
};

// The comparison is strict, and a missing or unparsable stamp reads as 0. So "17x" against 0 does
// nothing, while no file against -3 reacts, since 0 is greater than -3, and leaves 0 as the new
// last-seen value.
TEST(SignedOutElsewhere, ReactsOnlyToANewerStamp) {
  struct Case {
    const char* name;
    std::optional<std::string> stamp;  // nothing: no stamp file
    int64_t last;
    bool reacts;
    int64_t last_after;
  };
  const Case cases[] = {
      {"equal stamp", "1700000000000", 1700000000000, false, 1700000000000},
      {"older stamp", "1699999999999", 1700000000000, false, 1700000000000},
      {"newer stamp", "1700000000001\n", 1700000000000, true, 1700000000001},
      {"first stamp", "5", 0, true, 5},
      {"negative stamp against zero", "-7", 0, false, 0},
      {"stamp deleted after a reaction", std::nullopt, 1700000000000, false, 1700000000000},
      {"unparsable stamp", "17x", 0, false, 0},
      {"missing stamp against a negative last", std::nullopt, -3, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SigninBackend backend;
    if (c.stamp) backend.write_stamp(*c.stamp);
    last_seen_signed_out_at().exchange(c.last);
    FakeWindow window;

    StderrCapture capture;
    const bool answers = check_signed_out_elsewhere_with(window.ops(), kStart);
    const std::string log = capture.text();

    EXPECT_TRUE(answers);
    EXPECT_EQ(last_seen_signed_out_at().load(), c.last_after);
    if (c.reacts) {
      EXPECT_EQ(log, kReactLine);
      // Comparing the whole list also fixes the order: cookies go before the page loads again.
      EXPECT_EQ(window.calls, (std::vector<std::string>{"clear", "navigate " + kStart}));
    } else {
      EXPECT_EQ(log, "");
      EXPECT_EQ(window.calls, std::vector<std::string>{"url"});
    }
  }
}

// The first check stores 1700000000500 as seen, so the second finds an equal stamp and only reads
// the address.
TEST(SignedOutElsewhere, ReactsOnceThenNotAgain) {
  SigninBackend backend;
  backend.write_stamp("1700000000500");
  last_seen_signed_out_at().exchange(1700000000000);
  FakeWindow window;
  StderrCapture capture;
  EXPECT_TRUE(check_signed_out_elsewhere_with(window.ops(), kStart));
  EXPECT_TRUE(check_signed_out_elsewhere_with(window.ops(), kStart));
  EXPECT_EQ(capture.text(), kReactLine);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"clear", "navigate " + kStart, "url"}));
}

// After a delivered navigation the answer is true even though the address read would fail. With no
// navigation to make, because nothing is newer or the start address does not parse, the answer
// depends on reading the window's address; without a reaction, text that is not a URL counts as no
// answer.
TEST(SignedOutElsewhere, AnswerTellsWhetherTheWindowStillAnswers) {
  struct Case {
    const char* name;
    bool newer;
    bool deliver;
    ovp::Result<std::string> url;
    std::string start;
    bool answers;
  };
  const Case cases[] = {
      {"no reaction, address read", false, true, std::string(kStart), kStart, true},
      {"no reaction, webview gone", false, true, ovp::Error{"gone"}, kStart, false},
      {"no reaction, address not a URL", false, true, std::string("not a url"), kStart, false},
      {"reaction, navigation delivered", true, true, ovp::Error{"unused"}, kStart, true},
      {"reaction, navigation not delivered", true, false, std::string(kStart), kStart, false},
      {"reaction, start unparsable, address read", true, true, std::string(kStart), "::nope", true},
      {"reaction, start unparsable, webview gone", true, true, ovp::Error{"gone"}, "::nope", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SigninBackend backend;
    backend.write_stamp("100");
    // With the stamp at 100, 99 forces a reaction and 100 prevents one.
    last_seen_signed_out_at().exchange(c.newer ? 99 : 100);
    FakeWindow window;
    window.deliver = c.deliver;
    window.url = c.url;
    StderrCapture capture;
    EXPECT_EQ(check_signed_out_elsewhere_with(window.ops(), c.start), c.answers);
    // The line comes before the requests, so it is there even when they fail.
    EXPECT_EQ(capture.text(), c.newer ? kReactLine : "");
    if (c.newer) {
      EXPECT_EQ(window.calls.front(), "clear");
      EXPECT_EQ(last_seen_signed_out_at().load(), 100);
    }
  }
}

// `left` falls from 3 to 0: two checks answer true, the third false, and the loop ends without a
// further sleep.
TEST(SignoutWatcher, SleepsBeforeEachCheckAndEndsOnFalse) {
  std::vector<std::string> steps;
  int left = 3;
  watch_loop([&] { steps.push_back("sleep"); },
             [&] {
               steps.push_back("check");
               return --left > 0;
             });
  EXPECT_EQ(steps, (std::vector<std::string>{"sleep", "check", "sleep", "check", "sleep", "check"}));
}

TEST(FocusCheck, OnlyFocusGainedCounts) {
  using Kind = ovp::WindowEvent::Kind;
  struct Case {
    ovp::WindowEvent event;
    bool acts;
  };
  const Case cases[] = {
      {{Kind::kFocused, true}, true},   {{Kind::kFocused, false}, false}, {{Kind::kResized, true}, false},
      {{Kind::kMoved, false}, false},   {{Kind::kCloseRequested, true}, false},
      {{Kind::kDestroyed, true}, false},
  };
  for (const Case& c : cases) {
    // Kind times two plus the flag gives each pair of kind and flag its own number in a failure
    // message.
    SCOPED_TRACE(static_cast<int>(c.event.kind) * 2 + c.event.focused);
    EXPECT_EQ(is_focus_gained(c.event), c.acts);
  }
}

}  // namespace
}  // namespace orvex::signin
