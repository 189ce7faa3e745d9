// File: signout_watch_window.cc
// The sign-out check on the real main window: the watcher thread's body and
// the focus handler.
#include <chrono>
#include <thread>

#include "src/signin/startup.h"
#include "src/signin/startup_internal.h"

namespace orvex::signin {
namespace {

constexpr auto WATCH_INTERVAL = std::chrono::milliseconds(1500);

}  // namespace

MainWindowOps main_window_ops(ovp::WebviewWindow& window) {
  return MainWindowOps{
      [&window] { return window.clear_all_browsing_data(); },
      [&window](const ovp::Url& url) { return window.navigate(url); },
      [&window] { return window.url(); },
  };
}

bool check_signed_out_elsewhere(ovp::WebviewWindow& main_window, const std::string& start_address) {
  return check_signed_out_elsewhere_with(main_window_ops(main_window), start_address);
}

void signout_watcher(SignoutWatchEnv env) {
  watch_loop([] { std::this_thread::sleep_for(WATCH_INTERVAL); },
             [&env] { return check_signed_out_elsewhere(env.main_window, env.start_address); });
}

void on_window_event(const SignoutWatchEnv& env, const ovp::WindowEvent& event) {
  if (!is_focus_gained(event)) return;
  // The handle is shared; the requests need a handle of their own.
  ovp::WebviewWindow window = env.main_window;
  (void)check_signed_out_elsewhere(window, env.start_address);
}

}  // namespace orvex::signin
