// File: window_commands.cc
// The window commands. Window operations made from run-time workers are
// carried to the main thread by the window shell and report delivery only.
#include "src/commands/window_commands.h"

#include <cmath>

#include "src/common/command_args.h"
#include "src/common/page_scripts.h"
#include "src/common/panel.h"

namespace orvex {
namespace {

bool is_label_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The window shell's WebviewWindow behind the operations' interface.
class ShellWindow final : public WindowControl {
 public:
  explicit ShellWindow(ovp::WebviewWindow window) : window_(std::move(window)) {}
  // WindowControl:
  ovp::Status show() override { return window_.show(); }
  ovp::Status set_focus() override { return window_.set_focus(); }
  ovp::Status close() override { return window_.close(); }
  ovp::Status set_size(double w, double h) override { return window_.set_size(w, h); }
  ovp::Status center() override { return window_.center(); }
  ovp::Status set_decorations(bool on) override { return window_.set_decorations(on); }
  ovp::Status maximize() override { return window_.maximize(); }
  ovp::Status unmaximize() override { return window_.unmaximize(); }
  ovp::Status set_fullscreen(bool on) override { return window_.set_fullscreen(on); }

 private:
  ovp::WebviewWindow window_;
};

void reply_status(ovp::Invoke& call, const ovp::Status& status) {
  if (!status) return reply_error(call, status.error().message);
  reply_ok(call);
}

}  // namespace

double keep_within(double v, double lo, double hi) { return std::fmin(std::fmax(v, lo), hi); }

LogicalSize window_ctl_size(std::optional<double> width, std::optional<double> height) {
  return {keep_within(width.value_or(1280), 320, 7680), keep_within(height.value_or(800), 240, 4320)};
}

LogicalSize open_window_size(std::optional<double> width, std::optional<double> height) {
  return {keep_within(width.value_or(1280), 480, 7680), keep_within(height.value_or(800), 360, 4320)};
}

std::string sanitize_window_label(const std::optional<std::string>& label) {
  const std::string_view source = label ? std::string_view(*label) : DEFAULT_WINDOW_LABEL;
  std::string kept;
  for (unsigned char c : source) {
    if (kept.size() == MAX_WINDOW_LABEL_CHARS) break;
    if (is_label_char(c)) kept.push_back(static_cast<char>(c));
  }
  if (kept.empty()) return std::string(DEFAULT_WINDOW_LABEL);
  return kept;
}

std::string default_window_title(const std::optional<std::string>& title) {
  return title ? *title : std::string(DEFAULT_WINDOW_TITLE);
}

std::string window_build_error_text(const ovp::Error& error) { return error.message; }

ovp::Result<ovp::Url> panel_address(std::string_view url, const AddressTexts& texts) {
  if (!panel_host()) return ovp::Error{std::string(texts.no_panel)};
  auto parsed = ovp::Url::parse(url);
  if (!parsed) return ovp::Error{std::string(texts.bad)};
  if (parsed->scheme() != "https" || parsed->host() != panel_host()) return ovp::Error{std::string(texts.foreign)};
  return std::move(*parsed);
}

ovp::Status apply_window_op(WindowControl& window, std::string_view op, std::optional<double> width,
                            std::optional<double> height) {
  if (op == "size") {
    const LogicalSize size = window_ctl_size(width, height);
    (void)window.set_fullscreen(false);
    (void)window.unmaximize();
    if (auto sized = window.set_size(size.width, size.height); !sized) return sized;
    (void)window.center();
    return {};
  }
  if (op == "close") return window.close();
  if (op == "front") {
    (void)window.show();
    return window.set_focus();
  }
  if (op == "framed") return window.set_decorations(true);
  if (op == "frameless") return window.set_decorations(false);
  if (op == "maximize") return window.maximize();
  if (op == "fullscreen") return window.set_fullscreen(true);
  return ovp::Error{"orvex_window_ctl: unknown op"};
}

ovp::process::Command app_window_command(const std::string& exe, const ovp::Url& address) {
  return ovp::process::Command{exe, {address.href()}};
}

void window_ctl(ovp::Invoke& call) {
  auto window = calling_window(call);
  if (!window) return reply_error(call, window.error().message);
  auto op = required_string(call, "op");
  if (!op) return reply_error(call, op.error().message);
  auto width = optional_number(call, "width");
  if (!width) return reply_error(call, width.error().message);
  auto height = optional_number(call, "height");
  if (!height) return reply_error(call, height.error().message);

  ShellWindow control(*window);
  reply_status(call, apply_window_op(control, *op, *width, *height));
}

void open_window(ovp::Invoke& call) {
  auto url = required_string(call, "url");
  if (!url) return reply_error(call, url.error().message);
  auto width = optional_number(call, "width");
  if (!width) return reply_error(call, width.error().message);
  auto height = optional_number(call, "height");
  if (!height) return reply_error(call, height.error().message);
  auto label_arg = optional_string(call, "label");
  if (!label_arg) return reply_error(call, label_arg.error().message);
  auto title = optional_string(call, "title");
  if (!title) return reply_error(call, title.error().message);

  auto address = panel_address(*url, OPEN_WINDOW_TEXTS);
  if (!address) return reply_error(call, address.error().message);
  const std::string label = sanitize_window_label(*label_arg);

  // The shell always hands over its application; a call built without one
  // (tests) stops here.
  if (!call.app) return reply_error(call, "orvex_open_window: no application");
  if (auto existing = call.app->get_window(label)) {
    (void)existing->show();
    (void)existing->set_focus();
    return reply_ok(call);
  }

  const LogicalSize size = open_window_size(*width, *height);
  ovp::WindowSpec spec;
  spec.label = label;
  spec.url = std::move(*address);
  spec.title = default_window_title(*title);
  spec.width = size.width;
  spec.height = size.height;
  spec.focused = true;
  // panel_address() succeeded, so the built-in address parses.
  spec.init_script = open_window_init_script(ovp::Url::parse(BUILTIN_PANEL_URL)->href());
  auto built = call.app->build_window(spec);
  if (!built) return reply_error(call, window_build_error_text(built.error()));
  (void)built->set_focus();
  reply_ok(call);
}

void open_app_window(ovp::Invoke& call) {
  auto url = required_string(call, "url");
  if (!url) return reply_error(call, url.error().message);
  auto address = panel_address(*url, OPEN_APP_WINDOW_TEXTS);
  if (!address) return reply_error(call, address.error().message);
  auto exe = ovp::process::current_exe();
  if (!exe) return reply_error(call, exe.error().message);
  reply_status(call, ovp::process::spawn(app_window_command(*exe, *address)));
}

}  // namespace orvex
