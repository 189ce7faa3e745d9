// File: signout_watch.cc
// Noticing a sign-out made elsewhere (a newer stamp in the sign-in
// directory): the one check that the watcher thread and the focus check
// share, which clears the main webview and sends it back to the start address.
#include "quelma/signin_dir.h"
#include "src/signin/log.h"
#include "src/signin/startup.h"
#include "src/signin/startup_internal.h"

namespace orvex::signin {
namespace {

// The window still answers when its current address comes back and parses.
bool current_url_readable(const MainWindowOps& ops) {
  auto address = ops.current_url();
  return address && ovp::Url::parse(*address).ok();
}

}  // namespace

bool check_signed_out_elsewhere_with(const MainWindowOps& ops, const std::string& start_address) {
  const int64_t stamp = quelma::read_signed_out_at(quelma::signin_dir());
  const int64_t last = last_seen_signed_out_at().load();
  if (stamp <= last) return current_url_readable(ops);

  last_seen_signed_out_at().exchange(stamp);
  signin_log("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
  (void)ops.clear_all_browsing_data();
  auto start = ovp::Url::parse(start_address);
  if (!start) return current_url_readable(ops);
  return ops.navigate(*start).ok();
}

void watch_loop(const std::function<void()>& sleep, const std::function<bool()>& check) {
  do {
    sleep();
  } while (check());
}

bool is_focus_gained(const ovp::WindowEvent& event) {
  return event.kind == ovp::WindowEvent::Kind::kFocused && event.focused;
}

}  // namespace orvex::signin
