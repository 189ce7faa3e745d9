// File: cli_internal.h
// The command-line modes on contexts from a given factory (tests pass one
// with a memory store).
#pragma once

#include "src/signin/cli.h"
#include "src/signin/context_factory.h"

namespace orvex::signin {

int run_cli_mode_with(CliMode mode, const SigninContextFactory& factory);

}  // namespace orvex::signin
