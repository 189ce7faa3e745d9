// File: signin_commands.h
// The five sign-in page commands. signin_state runs on the main thread; the
// other four are bodies of run-time tasks (they run on a worker thread and
// hand their blocking work to the blocking pool). Each answers `call` once.
#pragma once

#include "platform/shell/shell.h"

namespace orvex::signin {

void signin_state(ovp::Invoke&& call);
void signin_mint(ovp::Invoke&& call);
void signin_share(ovp::Invoke&& call);
void signin_forget(ovp::Invoke&& call);
void signin_forget_here(ovp::Invoke&& call);

}  // namespace orvex::signin
