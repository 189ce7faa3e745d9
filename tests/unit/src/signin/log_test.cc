// File: log_test.cc
// Sign-in log lines: the exact form, and that a closed, full or missing
// standard error never disturbs the caller.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>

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

// Runs `body` in a child process with the program's signal set-up; gives its
// wait status, or nothing when it hung (it is then killed).
std::optional<int> run_in_child(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    guard_log_writes();
    body();
    ::_exit(0);
  }
  // A bound for a hung child, not a timing check.
  for (int i = 0; i < 3000; ++i) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return std::nullopt;
}

TEST(SigninLog, NeitherAFullPipeNorTheFileSizeLimitStopsTheProgram) {
  struct Case {
    const char* name;
    std::function<void()> body;
  };
  const Case cases[] = {
      {"a blocking pipe whose reader never reads",
       [] {
         int fds[2];
         if (::pipe(fds) != 0) ::_exit(3);
         ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
         const std::string chunk(4096, 'f');
         while (::write(fds[1], chunk.data(), chunk.size()) > 0) {
         }
         ::fcntl(fds[1], F_SETFL, 0);  // full, and blocking again
         ::dup2(fds[1], STDERR_FILENO);
         signin_log("start: off");
       }},
      {"a file at the size limit",
       [] {
         char path[] = "/tmp/signin-log-XXXXXX";
         const int fd = ::mkstemp(path);
         if (fd < 0) ::_exit(3);
         ::unlink(path);
         const rlimit limit{16, 16};
         ::setrlimit(RLIMIT_FSIZE, &limit);
         ::dup2(fd, STDERR_FILENO);
         signin_log("start: own sign-in (no-record)");
         signin_log("start: off");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto status = run_in_child(c.body);
    ASSERT_TRUE(status.has_value()) << "the log write hung";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
  }
}

}  // namespace
}  // namespace orvex::signin
