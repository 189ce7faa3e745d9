// File: process.h
// Child processes (GSubprocess underneath): run and wait, or start and let go.
// Programs are looked up on PATH. A started child that is let go is reaped by
// GLib, so it never lingers as a zombie.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace ovp::process {

enum class Stdio { kInherit, kNull, kCapture };

struct Command {
  std::string program;
  std::vector<std::string> args;
  Stdio in = Stdio::kInherit;  // kCapture means an empty standard input
  Stdio out = Stdio::kInherit;
  Stdio err = Stdio::kInherit;
};

struct Output {
  // The exit code, or nothing when the child did not exit normally.
  std::optional<int> exit_code;
  std::string out;  // captured standard output (bytes as written)
};

// Starts `command` and waits for it without a time-out. Fails with the
// system's text when the program cannot be started or waiting fails.
Result<Output> run(const Command& command);

// Starts `command` and does not wait. Fails with the system's text when it
// cannot be started.
Status spawn(const Command& command);

// The absolute path of this program's own executable.
Result<std::string> current_exe();

}  // namespace ovp::process
