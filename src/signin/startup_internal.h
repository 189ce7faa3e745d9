// File: startup_internal.h
// The seams of the start-up decision and the sign-out check, so that they
// run without a window shell or the network.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/shell/shell.h"
#include "platform/url/url.h"
#include "src/signin/context_factory.h"

namespace orvex::signin {

// Why start-up falls back to the page's own sign-in.
enum class OwnSigninReason { kNoRecord, kRefused, kOffline, kBusy, kNoVault };

// "no-record", "refused", "offline", "busy", "no-vault".
std::string_view own_signin_reason_text(OwnSigninReason reason);

// shared_signin_start on contexts from `factory`.
std::string shared_signin_start_with(const std::string& start_address,
                                     const SigninContextFactory& factory);

// What the check needs of the main window.
struct MainWindowOps {
  std::function<ovp::Status()> clear_all_browsing_data;
  std::function<ovp::Status(const ovp::Url&)> navigate;
  std::function<ovp::Result<std::string>()> current_url;
};

// The view of a WebviewWindow that check_signed_out_elsewhere works through.
MainWindowOps main_window_ops(ovp::WebviewWindow& window);

// check_signed_out_elsewhere over `ops`.
bool check_signed_out_elsewhere_with(const MainWindowOps& ops, const std::string& start_address);

// The watcher's cycle: sleep, check, until a check gives false.
void watch_loop(const std::function<void()>& sleep, const std::function<bool()>& check);

// True only for the main window gaining focus.
bool is_focus_gained(const ovp::WindowEvent& event);

}  // namespace orvex::signin
