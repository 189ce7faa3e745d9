// File: log.h
// Sign-in log lines: "[orvex-signin] " + message + "\n" on standard error.
// A closed or full standard error never disturbs the program.
#pragma once

#include <string_view>

namespace orvex::signin {

void signin_log(std::string_view message);

}  // namespace orvex::signin
