// File: fatal.h
// fatal: the end of the process on an unexpected fault, with its message on
// standard error.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace orvex {

[[noreturn]] inline void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace orvex
