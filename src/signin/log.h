// File: log.h
// Sign-in log lines: "[orvex-signin] " + message + "\n" on standard error.
// A closed, full or size-limited standard error never disturbs the program.
#pragma once

#include <string_view>

namespace orvex::signin {

void signin_log(std::string_view message);

// Makes a write to a broken pipe or past the file-size limit fail with an
// error instead of ending the process. Called once by main, first thing.
void guard_log_writes();

// Sends the sign-in library's own lines (quelma/log.h) through signin_log.
// Called by main for the windowed run only: a command-line mode writes its
// one report line and nothing else.
void forward_library_log();

}  // namespace orvex::signin
