// File: window_commands.h
// The window commands: "orvex_window_ctl" (the calling window),
// "orvex_open_window" (a further window of this process) and
// "orvex_open_app_window" (a second process on a panel address).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/result.h"
#include "platform/os/process.h"
#include "platform/shell/shell.h"
#include "platform/url/url.h"

namespace orvex {

inline constexpr size_t MAX_WINDOW_LABEL_CHARS = 48;
inline constexpr std::string_view DEFAULT_WINDOW_LABEL = "orvex-game";
inline constexpr std::string_view DEFAULT_WINDOW_TITLE = "اروکس";

// The larger of `v` and `lo`, then the smaller of that and `hi`.
double keep_within(double v, double lo, double hi);

struct LogicalSize {
  double width;
  double height;
};
// The size that op "size" sets: 1280x800 by default, within 320..7680 x 240..4320.
LogicalSize window_ctl_size(std::optional<double> width, std::optional<double> height);
// A new window's inner size: 1280x800 by default, within 480..7680 x 360..4320.
LogicalSize open_window_size(std::optional<double> width, std::optional<double> height);

// ASCII letters, digits, "_" and "-" of `label`, at most 48 of them;
// "orvex-game" when none is left or the label is absent.
std::string sanitize_window_label(const std::optional<std::string>& label);
// The title when given (an empty one included), else "اروکس".
std::string default_window_title(const std::optional<std::string>& title);
// The reply text of a failed window build.
std::string window_build_error_text(const ovp::Error& error);

// The reply texts of the address checks, which differ per command.
struct AddressTexts {
  std::string_view no_panel;
  std::string_view bad;
  std::string_view foreign;
};
inline constexpr AddressTexts OPEN_WINDOW_TEXTS{"orvex_open_window: no panel address",
                                                "orvex_open_window: bad address",
                                                "orvex_open_window: foreign host refused"};
inline constexpr AddressTexts OPEN_APP_WINDOW_TEXTS{"orvex_open_app_window: no panel address", "bad address",
                                                    "foreign host refused"};

// `url` parsed, when it is https on the panel host (port, path, query,
// fragment and user information are not looked at); else the texts' failure.
ovp::Result<ovp::Url> panel_address(std::string_view url, const AddressTexts& texts);

// The window operations that op names select; the window shell's
// WebviewWindow in the program, a recorder in tests.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual ovp::Status show() = 0;
  virtual ovp::Status set_focus() = 0;
  virtual ovp::Status close() = 0;
  virtual ovp::Status set_size(double width, double height) = 0;
  virtual ovp::Status center() = 0;
  virtual ovp::Status set_decorations(bool on) = 0;
  virtual ovp::Status maximize() = 0;
  virtual ovp::Status unmaximize() = 0;
  virtual ovp::Status set_fullscreen(bool on) = 0;
};

// Runs `op` on `window`; "orvex_window_ctl: unknown op" for a name that is
// not one of the seven (exact, case included).
ovp::Status apply_window_op(WindowControl& window, std::string_view op, std::optional<double> width,
                            std::optional<double> height);

// The command that starts this program again on `address` (its only argument).
ovp::process::Command app_window_command(const std::string& exe, const ovp::Url& address);

// The commands. The first two are run-time task bodies.
void window_ctl(ovp::Invoke& call);
void open_window(ovp::Invoke& call);
void open_app_window(ovp::Invoke& call);

}  // namespace orvex
