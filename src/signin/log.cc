// File: log.cc
// Sign-in log lines on standard error, one write each so that lines from
// several threads never interleave.
#include "src/signin/log.h"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace orvex::signin {

void signin_log(std::string_view message) {
  std::string line;
  line.reserve(16 + message.size());
  line += "[orvex-signin] ";
  line += message;
  line += '\n';
  // A closed, full or missing standard error drops the line (SIGPIPE is
  // ignored by main, so EPIPE arrives here as an error value).
  while (::write(STDERR_FILENO, line.data(), line.size()) < 0 && errno == EINTR) {
  }
}

}  // namespace orvex::signin
