// File: dispatcher_test.cc
// The dispatcher's table: exact names only, synchronous arms answered before
// it returns, asynchronous arms answered later from a run-time worker.
#include "src/commands/dispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/support/call_helpers.h"

namespace orvex {
namespace {

using nlohmann::json;
using testing::Answer;
using testing::make_call;

// Looks each name up through command_mode alone, so no command runs. An empty optional means the
// name is unknown, which keeps an unknown name apart from a known one with the wrong mode.
TEST(Dispatcher, TableMatchesWholeNamesExactly) {
  struct Case {
    // A std::string, not a C string, so that the nine-byte "tts_stop" row keeps its trailing NUL.
    // Cut at the NUL it would equal the real name and yield kSync instead of nullopt.
    std::string name;
    std::optional<CommandMode> mode;
  } cases[] = {
      {"tts_stop", CommandMode::kSync},
      {"tts_speak", CommandMode::kSync},
      {"tts_available", CommandMode::kSync},
      {"orvex_gate_open", CommandMode::kSync},
      {"orvex_gate_show", CommandMode::kSync},
      {"orvex_app_ready", CommandMode::kSync},
      {"orvex_window_ctl", CommandMode::kAsync},
      {"orvex_open_window", CommandMode::kAsync},
      {"orvex_open_app_window", CommandMode::kSync},
      {"orvex_update_begin", CommandMode::kSync},
      {"orvex_update_chunk", CommandMode::kSync},
      {"orvex_update_install", CommandMode::kSync},
      {"orvex_signin_state", CommandMode::kSync},
      {"orvex_signin_mint", CommandMode::kAsync},
      {"orvex_signin_share", CommandMode::kAsync},
      {"orvex_signin_forget", CommandMode::kAsync},
      {"orvex_signin_forget_here", CommandMode::kAsync},
      // Reserved by the authority, handled by nobody.
      {"ruvo_devtools", std::nullopt},
      {"ruvo_private_window", std::nullopt},
      {"ruvo_set_options", std::nullopt},
      // Case, blanks, prefixes, lengths and stray bytes.
      {"TTS_STOP", std::nullopt},
      {"Tts_stop", std::nullopt},
      {"tts_stop ", std::nullopt},
      {" tts_stop", std::nullopt},
      {"tts_sto", std::nullopt},
      {"tts_stopp", std::nullopt},
      {"orvex_signin_forget_here_", std::nullopt},
      {"orvex_signin_forget_her", std::nullopt},
      {std::string("tts_stop\0", 9), std::nullopt},
      {"plugin:window|title", std::nullopt},
      {"", std::nullopt},
      {std::string(4096, 'a'), std::nullopt},
  };
  for (const auto& c : cases) {
    // Cut to 40 characters so that the 4096-byte name does not flood a failure message.
    SCOPED_TRACE(c.name.substr(0, 40));
    EXPECT_EQ(command_mode(c.name), c.mode);
  }
}

// An unknown name makes invoke_handler return false and leaves the resolver uncalled; the answer
// count of 0 shows the second half.
TEST(Dispatcher, UnknownNamesAreDroppedUnanswered) {
  for (const char* name : {"ruvo_devtools", "tts_stop ", "Orvex_app_ready", "orvex_nothing"}) {
    SCOPED_TRACE(name);
    auto answer = std::make_shared<Answer>();
    EXPECT_FALSE(invoke_handler(make_call(name, json::object(), answer)));
    EXPECT_EQ(answer->count, 0);
  }
}

// Every row ends in an error, so the exact text shows which arm ran and how far it got.
TEST(Dispatcher, SynchronousArmsAnswerBeforeReturning) {
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"orvex_app_ready", "current webview is not a WebviewWindow"},
      {"orvex_gate_show", "current webview is not a WebviewWindow"},
      {"orvex_update_install",
       "state not managed for field `slot` on command `orvex_update_install`. You must call `.manage()` before using "
       "this command"},
      {"orvex_open_app_window", "foreign host refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = std::make_shared<Answer>();
    std::thread::id answered_on;
    // One body serves all rows; only the orvex_open_app_window answer turns on the url, whose host
    // is refused as foreign.
    ovp::Invoke call = make_call(c.name, json{{"url", "https://example.org/"}}, answer);
    // Replaces the call's resolver with one that also notes the answering thread. Capturing
    // answered_on by reference relies on the answer arriving before this loop pass ends.
    call.resolver = ovp::InvokeResolver::for_testing([answer, &answered_on](bool ok, const std::string& text) {
      ++answer->count;
      answer->ok = ok;
      answer->body = text;
      answered_on = std::this_thread::get_id();
    });
    // True says that the name was known and the call taken on, not that the command succeeded: ok
    // is false below.
    EXPECT_TRUE(invoke_handler(std::move(call)));
    EXPECT_EQ(answer->count, 1);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->body, c.body);
    EXPECT_EQ(answered_on, std::this_thread::get_id());
  }
}

// The task reads its arguments and answers on a run-time worker, never on
// the calling thread.
TEST(Dispatcher, AsynchronousArmsAnswerLaterFromAWorker) {
  for (const char* name : {"orvex_window_ctl", "orvex_open_window"}) {
    SCOPED_TRACE(name);
    std::mutex m;
    std::condition_variable cv;
    int answers = 0;
    std::string body;
    std::thread::id answered_on;
    ovp::Invoke call;
    call.command = name;
    // The number 5 is the wrong type for a url, which gives orvex_open_window a predictable
    // argument error.
    call.body = json{{"op", 5}, {"url", 5}};
    call.resolver = ovp::InvokeResolver::for_testing([&](bool, const std::string& text) {
      // The worker writes these locals while the test thread waits, so both sides hold m.
      // Notifying under the lock keeps the test thread from leaving the wait, and destroying cv,
      // before notify_all is done.
      std::lock_guard<std::mutex> lock(m);
      ++answers;
      body = text;
      answered_on = std::this_thread::get_id();
      cv.notify_all();
    });
    EXPECT_TRUE(invoke_handler(std::move(call)));
    std::unique_lock<std::mutex> lock(m);
    // The predicate catches an answer that came before the wait began. Thirty seconds is only an
    // upper limit; a normal run wakes at the first answer.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return answers > 0; }));
    EXPECT_EQ(answers, 1);
    EXPECT_NE(answered_on, std::this_thread::get_id());
    // orvex_window_ctl fails on the webview, so its numeric op is never reported.
    if (std::string(name) == "orvex_window_ctl") {
      EXPECT_EQ(body, "current webview is not a WebviewWindow");
    } else {
      EXPECT_EQ(body, "invalid args `url` for command `orvex_open_window`: invalid type: integer `5`, expected a string");
    }
  }
}

}  // namespace
}  // namespace orvex
