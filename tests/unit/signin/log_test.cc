// File: log_test.cc
// Sign-in log lines: the exact form, and that a closed, full or missing
// standard error never disturbs the caller.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "signin_test_support.h"
#include "src/signin/log.h"

namespace orvex::signin {
namespace {

TEST(SigninLog, OneLineWithThePrefix) {
  testing::StderrCapture capture;
  signin_log("start: off");
  signin_log("");
  signin_log("start: shared session \xE2\x86\x92 ticket hand-off");
  EXPECT_EQ(capture.text(),
            "[orvex-signin] start: off\n[orvex-signin] \n"
            "[orvex-signin] start: shared session \xE2\x86\x92 ticket hand-off\n");
}

// Runs signin_log with fd 2 replaced by `fd` (taken over).
void log_into(int fd) {
  const int saved = ::dup(STDERR_FILENO);
  if (fd >= 0) {
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  } else {
    ::close(STDERR_FILENO);
  }
  signin_log(std::string(100000, 'x'));
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
}

TEST(SigninLog, BrokenStandardErrorIsIgnored) {
  // As main does; a write to a pipe without a reader then fails with EPIPE.
  std::signal(SIGPIPE, SIG_IGN);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);
  log_into(pipe_fds[1]);  // EPIPE

  log_into(-1);  // EBADF

  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full >= 0) log_into(full);  // ENOSPC

  int nonblocking[2];
  ASSERT_EQ(::pipe(nonblocking), 0);
  ::fcntl(nonblocking[1], F_SETFL, O_NONBLOCK);
  log_into(nonblocking[1]);  // a full pipe: partial write, then EAGAIN
  ::close(nonblocking[0]);
  SUCCEED();
}

}  // namespace
}  // namespace orvex::signin
