// File: dispatcher.h
// invoke_handler: the program's one page-command dispatcher. It selects a
// command by exact name, runs synchronous commands at once on the main
// thread and starts asynchronous ones as run-time tasks.
#pragma once

#include <optional>
#include <string_view>

#include "platform/shell/shell.h"

namespace orvex {

// True when the name is one of the program's commands; the call has then
// been answered, or a started task will answer it. False (the call dropped
// unanswered) for any other name: the shell answers "Command {} not found".
bool invoke_handler(ovp::Invoke&& call);

enum class CommandMode { kSync, kAsync };
// The mode of a command name, or nothing when the name is not in the table
// (exact, case-sensitive match of all bytes).
std::optional<CommandMode> command_mode(std::string_view name);

}  // namespace orvex
