// File: threads.h
// Detached threads with a chosen stack size (std::thread takes the system's
// default, 8 MiB on Linux).
#pragma once

#include <cstddef>
#include <functional>

#include "platform/base/result.h"

namespace ovp {

// The stack of the program's own threads.
inline constexpr size_t DEFAULT_THREAD_STACK = 2 * 1024 * 1024;

// Runs `fn` on a new, unnamed, detached thread. Fails with the system's text
// when the thread cannot be started.
Status spawn_detached_thread(std::function<void()> fn, size_t stack_bytes = DEFAULT_THREAD_STACK);

}  // namespace ovp
