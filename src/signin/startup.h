// File: startup.h
// The shell's start-up side of the shared sign-in: the switch, the hand-off
// decision, the sign-out watcher and the focus check.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/shell/shell.h"

namespace orvex::signin {

// Off exactly when ORVEX_SHARED_SIGNIN, trimmed, is "0". Read afresh.
bool shared_signin_enabled();

// The opening address: a session hand-off address, or a copy of the start
// address. Logs one line. Never fails. Main thread, before any window.
std::string shared_signin_start(const std::string& start_address);

// LAST_SEEN_SIGNED_OUT_AT: written only by atomic exchange.
std::atomic<int64_t>& last_seen_signed_out_at();

struct SignoutWatchEnv {
  ovp::WebviewWindow main_window;
  std::string start_address;
};

// The watcher thread's body: every 1.5 s (sleeping first) a check; ends when
// a check gives false.
void signout_watcher(SignoutWatchEnv env);

// The focus check: a check when the main window gains focus.
void on_window_event(const SignoutWatchEnv& env, const ovp::WindowEvent& event);

// Reacts to a newer sign-out stamp; gives whether the main window still answers.
bool check_signed_out_elsewhere(ovp::WebviewWindow& main_window, const std::string& start_address);

}  // namespace orvex::signin
