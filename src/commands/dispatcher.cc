// File: dispatcher.cc
// The command table and the dispatch of each call to its arm.
#include "src/commands/dispatcher.h"

#include <memory>
#include <optional>

#include "platform/os/runtime.h"
#include "src/commands/gate.h"
#include "src/commands/speech.h"
#include "src/commands/updater.h"
#include "src/commands/window_commands.h"
#include "src/signin/signin_commands.h"

namespace orvex {
namespace {

using SyncArm = void (*)(ovp::Invoke&);
using AsyncArm = void (*)(ovp::Invoke&&);

// One command and its arm. Each row sets exactly one of the two pointers: sync is tested first,
// and a row with neither would reach the worker with a null arm.
struct Entry {
  std::string_view name;
  SyncArm sync = nullptr;
  AsyncArm async = nullptr;
};

// These adapters bridge the reference kinds, since the table's pointer types must match. After
// signin_state_arm the caller's call may have been moved from.
void signin_state_arm(ovp::Invoke& call) { signin::signin_state(std::move(call)); }
void window_ctl_task(ovp::Invoke&& call) { window_ctl(call); }
void open_window_task(ovp::Invoke&& call) { open_window(call); }

constexpr Entry COMMANDS[] = {
    {"tts_stop", &tts_stop},
    {"tts_speak", &tts_speak},
    {"tts_available", &tts_available},
    {"orvex_gate_open", &gate_open},
    {"orvex_gate_show", &gate_open},
    {"orvex_app_ready", &app_ready},
    {"orvex_window_ctl", nullptr, &window_ctl_task},
    {"orvex_open_window", nullptr, &open_window_task},
    {"orvex_open_app_window", &open_app_window},
    {"orvex_update_begin", static_cast<SyncArm>(&update_begin)},
    {"orvex_update_chunk", static_cast<SyncArm>(&update_chunk)},
    {"orvex_update_install", static_cast<SyncArm>(&update_install)},
    {"orvex_signin_state", &signin_state_arm},
    {"orvex_signin_mint", nullptr, &signin::signin_mint},
    {"orvex_signin_share", nullptr, &signin::signin_share},
    {"orvex_signin_forget", nullptr, &signin::signin_forget},
    {"orvex_signin_forget_here", nullptr, &signin::signin_forget_here},
};

// The lengths of the shortest and longest names in the table: tts_stop has 8 bytes,
// orvex_signin_forget_here 24. A new name outside this range needs the bounds changed, or
// find_command never finds it.
constexpr size_t MIN_NAME_BYTES = 8;
constexpr size_t MAX_NAME_BYTES = 24;

const Entry* find_command(std::string_view name) {
  if (name.size() < MIN_NAME_BYTES || name.size() > MAX_NAME_BYTES) return nullptr;
  for (const Entry& e : COMMANDS) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

}  // namespace

std::optional<CommandMode> command_mode(std::string_view name) {
  const Entry* e = find_command(name);
  if (!e) return std::nullopt;
  return e->sync ? CommandMode::kSync : CommandMode::kAsync;
}

// False means only that the name is unknown, and the call is then left intact. True means the arm
// ran or was handed to the worker, not that it succeeded.
bool invoke_handler(ovp::Invoke&& call) {
  const Entry* e = find_command(call.command);
  if (!e) return false;
  if (e->sync) {
    e->sync(call);
    return true;
  }
  // std::function needs a copyable callable, so the task holds the call
  // through a shared pointer; the arguments are read on the worker.
  auto held = std::make_shared<ovp::Invoke>(std::move(call));
  AsyncArm arm = e->async;
  // The task moves the call out of held, so it can serve a single run.
  ovp::Runtime::get().spawn([held, arm] { arm(std::move(*held)); });
  return true;
}

}  // namespace orvex
