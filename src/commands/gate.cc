// File: gate.cc
// The gate and ready commands.
#include "src/commands/gate.h"

#include "src/common/command_args.h"
#include "src/common/own_page.h"

namespace orvex {

void gate_open(ovp::Invoke& call) {
  auto window = calling_window(call);
  if (!window) return reply_error(call, window.error().message);
  if (!is_own_page(*window)) return reply_error(call, "gate: not the application's own page");
  if (auto shown = window->show(); !shown) return reply_error(call, shown.error().message);
  reply_ok(call);
}

void app_ready(ovp::Invoke& call) {
  auto window = calling_window(call);
  if (!window) return reply_error(call, window.error().message);
  if (!is_own_page(*window)) return reply_error(call, "ready: not the application's own page");
  reply_ok(call);
}

}  // namespace orvex
