// File: commands_test.cc
// The sign-in page commands where no window is needed: the reading order
// (the calling window before anything else), the switch-off answers, and
// "worker" when the blocking pool cancels a task.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "platform/os/runtime.h"
#include "quelma/signin_dir.h"
#include "signin_test_support.h"
#include "src/signin/signin_commands.h"

namespace orvex::signin {
namespace {

using testing::ScopedEnv;
using testing::SigninBackend;
using testing::StderrCapture;

struct Answer {
  int count = 0;
  bool ok = false;
  std::string body;
};

// A call with no calling window (a webview that is not a window's own) and
// a resolver that fulfils `done` with the one answer.
ovp::Invoke make_call(const std::string& command, nlohmann::json body, std::shared_ptr<std::promise<Answer>> done,
                      std::shared_ptr<int> count) {
  ovp::Invoke call;
  call.command = command;
  call.body = std::move(body);
  call.webview_label = "main";
  call.resolver = ovp::InvokeResolver::for_testing([done, count](bool ok, const std::string& text) {
    if (++*count == 1) done->set_value(Answer{1, ok, text});
  });
  return call;
}

Answer invoke(void (*command)(ovp::Invoke&&), const std::string& name, nlohmann::json body) {
  auto done = std::make_shared<std::promise<Answer>>();
  auto count = std::make_shared<int>(0);
  auto future = done->get_future();
  command(make_call(name, std::move(body), done, count));
  // A bound for a hung test, not a timing check.
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return Answer{};
  Answer answer = future.get();
  answer.count = *count;
  return answer;
}

TEST(SigninCommands, WithoutACallingWindow) {
  struct Case {
    const char* name;
    void (*command)(ovp::Invoke&&);
    const char* switch_value;
    nlohmann::json body;
    bool ok;
    const char* reply;
  };
  const char* kNotAWindow = "current webview is not a WebviewWindow";
  const Case cases[] = {
      {"orvex_signin_state", signin_state, nullptr, nlohmann::json::object(), false, kNotAWindow},
      {"orvex_signin_state", signin_state, "0", nlohmann::json::object(), false, kNotAWindow},
      // The window is read before the argument: a missing "access" is not reported.
      {"orvex_signin_mint", signin_mint, nullptr, nlohmann::json::object(), false, kNotAWindow},
      {"orvex_signin_mint", signin_mint, "0", {{"access", 5}}, false, kNotAWindow},
      {"orvex_signin_share", signin_share, nullptr, {{"ticket", ""}}, false, kNotAWindow},
      {"orvex_signin_forget_here", signin_forget_here, "0", nlohmann::json::object(), false, kNotAWindow},
      // Forget reads no window; with the switch off it answers false untouched.
      {"orvex_signin_forget", signin_forget, "0", nlohmann::json::object(), true, "false"},
      {"orvex_signin_forget", signin_forget, " 0 ", {{"junk", true}}, true, "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " switch=" + (c.switch_value ? c.switch_value : "unset"));
    SigninBackend backend;
    ScopedEnv env("ORVEX_SHARED_SIGNIN", c.switch_value ? std::optional<std::string>(c.switch_value)
                                                         : std::nullopt);
    StderrCapture capture;
    const Answer answer = invoke(c.command, c.name, c.body);
    EXPECT_EQ(answer.count, 1);
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.body, c.reply);
    EXPECT_EQ(capture.text(), "");
    EXPECT_FALSE(backend.lock_exists());
    EXPECT_EQ(quelma::read_signed_out_at(backend.dir()), 0);
  }
}

// Last in this file: the blocking pool stays shut for the rest of the process.
TEST(SigninCommands, ZCancelledBlockingTaskAnswersWorker) {
  SigninBackend backend;
  ScopedEnv env("ORVEX_SHARED_SIGNIN", std::nullopt);
  ovp::Runtime::get().shutdown_blocking();
  StderrCapture capture;
  const Answer answer = invoke(signin_forget, "orvex_signin_forget", nlohmann::json::object());
  EXPECT_EQ(answer.count, 1);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.body, "worker");
  EXPECT_EQ(capture.text(), "");
}

}  // namespace
}  // namespace orvex::signin
