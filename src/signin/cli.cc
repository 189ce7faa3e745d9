// File: cli.cc
// The command-line modes: report whether a shared record exists, or sign out
// everywhere. One line, one exit code; no window and no environment change.
#include "src/signin/cli.h"

#include <cerrno>
#include <string>
#include <string_view>

#include <unistd.h>

#include "quelma/record.h"
#include "quelma/sign_out.h"
#include "quelma/signin_dir.h"
#include "src/signin/cli_internal.h"

namespace orvex::signin {
namespace {

constexpr std::string_view kStateSwitch = "--orvex-signin-state";
constexpr std::string_view kSignoutSwitch = "--orvex-signout";

// One write; a closed or full stream drops the line.
void write_line(int fd, const std::string& line) {
  while (::write(fd, line.data(), line.size()) < 0 && errno == EINTR) {
  }
}

int cli_signin_state(const SigninContextFactory& factory) {
  const quelma::SigninContext context = factory(quelma::signin_dir());
  auto loaded = quelma::load_shared_record(context);
  const bool signed_in = loaded && loaded->has_value();
  write_line(STDOUT_FILENO, std::string("shared sign-in: ") + (signed_in ? "signed in" : "signed out") + "\n");
  return 0;
}

int cli_signout(const SigninContextFactory& factory) {
  const quelma::SigninContext context = factory(quelma::signin_dir());
  auto removed = quelma::sign_out_everywhere(context);
  if (!removed) {
    write_line(STDERR_FILENO, "shared sign-in: sign-out failed (" + removed.error().text() + ")\n");
    return 2;
  }
  write_line(STDOUT_FILENO, std::string("shared sign-in: signed out (") +
                                (*removed ? "record removed" : "no record") + ")\n");
  return 0;
}

}  // namespace

CliMode scan_switches(const std::vector<std::string>& args) {
  bool signout = false;
  for (const auto& arg : args) {
    if (arg == kStateSwitch) return CliMode::kState;
    signout = signout || arg == kSignoutSwitch;
  }
  return signout ? CliMode::kSignout : CliMode::kNone;
}

int run_cli_mode_with(CliMode mode, const SigninContextFactory& factory) {
  switch (mode) {
    case CliMode::kState: return cli_signin_state(factory);
    case CliMode::kSignout: return cli_signout(factory);
    case CliMode::kNone: break;
  }
  return 0;
}

int run_cli_mode(CliMode mode) { return run_cli_mode_with(mode, default_signin_context_factory()); }

}  // namespace orvex::signin
