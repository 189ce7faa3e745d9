// File: process_test.cc
// Child processes: captured output, an empty piped input, start failures.
#include <gtest/gtest.h>

#include "platform/os/process.h"

namespace {

using ovp::process::Command;
using ovp::process::Stdio;

// Starts real programs with run or spawn and checks the exit code, the captured bytes, or the
// error a failed start returns.
TEST(Process, RunCapturesOutputAndExitCode) {
  Command c{"sh", {"-c", "printf 'a\\377b'; exit 3"}, Stdio::kNull, Stdio::kCapture, Stdio::kNull};
  auto r = ovp::process::run(c);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->exit_code, 3);
  // The literal is split because b is a hex digit and would join the escape; octal 377 is the same
  // byte as 0xFF.
  EXPECT_EQ(r->out, std::string("a\xFF" "b"));  // bytes as written, not UTF-8 checked
}

TEST(Process, PipedInputIsEmpty) {
  // cat without arguments copies its input until end of file, so the test would hang if the piped
  // input were left open.
  Command c{"cat", {}, Stdio::kCapture, Stdio::kCapture, Stdio::kNull};
  auto r = ovp::process::run(c);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->out, "");
}

TEST(Process, MissingProgramFailsWithTheSystemText) {
  Command c{"ov-no-such-program", {}, Stdio::kNull, Stdio::kNull, Stdio::kNull};
  auto run = ovp::process::run(c);
  ASSERT_FALSE(run.ok());
  EXPECT_NE(run.error().message.find("No such file"), std::string::npos) << run.error().message;
  EXPECT_FALSE(ovp::process::spawn(c).ok());
}

TEST(Process, CurrentExeIsAbsolute) {
  auto exe = ovp::process::current_exe();
  ASSERT_TRUE(exe.ok());
  EXPECT_EQ(exe->front(), '/');
}

}  // namespace
