// File: log.cc
// Sign-in log lines on standard error, one write each so that lines from
// several threads never interleave.
#include "src/signin/log.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "quelma/log.h"

namespace orvex::signin {
namespace {

// How long a line may wait for a full pipe before it is dropped: the main
// thread logs too, and must not hang on a reader that never reads.
constexpr int LOG_WAIT_MS = 50;

// True when a short write will not block: room in a pipe, or any file.
bool stderr_writable() {
  pollfd target{STDERR_FILENO, POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&target, 1, LOG_WAIT_MS);
  } while (ready < 0 && errno == EINTR);
  return ready == 1 && (target.revents & POLLOUT) != 0 && (target.revents & (POLLERR | POLLNVAL)) == 0;
}

void ignore_signal(int) {}

}  // namespace

void signin_log(std::string_view message) {
  std::string line;
  line.reserve(16 + message.size());
  line += "[orvex-signin] ";
  line += message;
  line += '\n';
  // A closed, full or missing standard error drops the line; the write
  // errors (EPIPE, ENOSPC, EFBIG) arrive as values thanks to guard_log_writes.
  if (!stderr_writable()) return;
  while (::write(STDERR_FILENO, line.data(), line.size()) < 0 && errno == EINTR) {
  }
}

void guard_log_writes() {
  // Handlers rather than SIG_IGN: the write then fails with EPIPE or EFBIG,
  // and child processes start with the default dispositions, since an
  // ignored signal would be inherited across exec.
  struct sigaction action {};
  action.sa_handler = &ignore_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &action, nullptr);
  sigaction(SIGXFSZ, &action, nullptr);
}

void forward_library_log() { quelma::set_log_sink(&signin_log); }

}  // namespace orvex::signin
