// File: runtime.h
// Threads of the window shell: the one door to the main loop, and the async
// run time with its blocking pool (GLib thread pools underneath).
//
//   ovp::dispatch([] { /* runs on the main thread */ });
//   ovp::Runtime::get().spawn([] { /* a worker thread */ });
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/base/result.h"

namespace ovp {

// True on the thread that runs (or will run) the GTK main loop.
bool is_main_thread();

// Marks the calling thread as the main thread. Called once by the shell
// before its loop starts.
void set_main_thread();

// Posts `fn` to the main loop. Returns false when the loop has ended (or was
// never started) and `fn` will not run.
bool dispatch(std::function<void()> fn);

// Runs `fn` on the main thread and waits for its answer. On the main thread it
// runs at once. Fails when the loop has ended before `fn` could run.
Status run_on_main_sync(std::function<void()> fn);

// Tells dispatch() that the loop has ended: later posts fail, and waiters of
// run_on_main_sync() are released with an error.
void mark_main_loop_ended();

// The async run time: a pool of worker threads for tasks, and a blocking
// pool for work that may block (locks, the credential store, HTTP).
// Created on first use and shared by the whole process.
class Runtime {
 public:
  static Runtime& get();

  // Runs `task` on a worker thread. The handle is not kept.
  void spawn(std::function<void()> task);

  // Runs `work` on the blocking pool, then `then` on a worker thread with its
  // result, or with nothing when the blocking task was cancelled before it
  // could deliver one. The worker is not held while `work` runs.
  template <class T>
  void spawn_blocking(std::function<T()> work, std::function<void(std::optional<T>)> then) {
    auto result = std::make_shared<std::optional<T>>();
    spawn_blocking_raw([work = std::move(work), result] { *result = work(); },
                       [then = std::move(then), result](bool completed) {
                         then(completed ? std::move(*result) : std::nullopt);
                       });
  }

  // Untyped form: `done(true)` after `work` ran, `done(false)` when cancelled.
  void spawn_blocking_raw(std::function<void()> work, std::function<void(bool)> done);

  // Cancels blocking work that has not started yet, now and from then on:
  // its `done(false)` runs on a worker. Work already running finishes.
  void shutdown_blocking();

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

 private:
  Runtime();
  ~Runtime();
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

}  // namespace ovp
