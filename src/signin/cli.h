// File: cli.h
// The command-line modes "--orvex-signin-state" and "--orvex-signout".
#pragma once

#include <string>
#include <vector>

namespace orvex::signin {

enum class CliMode { kNone, kState, kSignout };

// Whole-argument, byte-for-byte match; the state switch wins.
CliMode scan_switches(const std::vector<std::string>& args);

// Runs the mode, writes its one line and gives the exit code (0, or 2 when
// the sign-out fails).
int run_cli_mode(CliMode mode);

}  // namespace orvex::signin
