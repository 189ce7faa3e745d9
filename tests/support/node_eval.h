// File: node_eval.h
// Runs a line of JavaScript in node and gives what it wrote to standard
// output; the tests use it to read string literals back as a script engine does.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/os/process.h"

namespace orvex::testing {

// The standard output of `node -e code`, or a failure in the test.
inline std::string node_eval(const std::string& code) {
  ovp::process::Command command;
  command.program = "node";
  command.args = {"-e", code};
  command.in = ovp::process::Stdio::kNull;
  command.out = ovp::process::Stdio::kCapture;
  command.err = ovp::process::Stdio::kInherit;
  auto out = ovp::process::run(command);
  EXPECT_TRUE(out.ok()) << (out ? "" : out.error().message);
  if (!out) return {};
  EXPECT_EQ(out->exit_code, 0) << code;
  return out->out;
}

}  // namespace orvex::testing
