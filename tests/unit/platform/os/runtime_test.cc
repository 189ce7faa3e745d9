// File: runtime_test.cc
// The main-loop door and the async run time on a real GLib loop.
#include "platform/os/runtime.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ovp {
namespace {

// Runs `body` on a helper thread while this (main) thread spins a loop, and
// stops the loop when the body is done.
void with_loop(std::function<void(GMainLoop*)> body) {
  set_main_thread();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread t([&] {
    body(loop);
    ASSERT_TRUE(dispatch([loop] { g_main_loop_quit(loop); }));
  });
  g_main_loop_run(loop);
  t.join();
  g_main_loop_unref(loop);
}

TEST(MainThreadTest, PostsRunOnTheMainThreadInOrderAndSyncCallsWait) {
  std::vector<int> order;
  std::atomic<bool> all_on_main{true};
  with_loop([&](GMainLoop*) {
    EXPECT_FALSE(is_main_thread());
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(dispatch([&, i] {
        if (!is_main_thread()) all_on_main = false;
        order.push_back(i);
      }));
    }
    int answer = 0;
    // Waits, so it sees every earlier post already done.
    Status s = run_on_main_sync([&] {
      if (!is_main_thread()) all_on_main = false;
      answer = int(order.size());
    });
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(answer, 50);
  });
  EXPECT_TRUE(all_on_main);
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[size_t(i)], i);

  // On the main thread itself it runs at once, without a loop.
  bool ran = false;
  ASSERT_TRUE(run_on_main_sync([&] { ran = true; }).ok());
  EXPECT_TRUE(ran);
}

TEST(RuntimeTest, BlockingWorkHandsItsResultToAWorker) {
  set_main_thread();
  std::mutex mu;
  std::condition_variable cv;
  std::optional<std::optional<int>> delivered;
  bool work_on_main = true, then_on_main = true;
  Runtime::get().spawn_blocking<int>(
      [&] {
        work_on_main = is_main_thread();
        return 42;
      },
      [&](std::optional<int> v) {
        std::lock_guard<std::mutex> lock(mu);
        then_on_main = is_main_thread();
        delivered = v;
        cv.notify_all();
      });
  std::unique_lock<std::mutex> lock(mu);
  cv.wait(lock, [&] { return delivered.has_value(); });
  EXPECT_EQ(*delivered, std::optional<int>(42));
  EXPECT_FALSE(work_on_main);
  EXPECT_FALSE(then_on_main);
}

TEST(RuntimeTest, SpawnedTasksAllRunOffTheMainThread) {
  set_main_thread();
  std::mutex mu;
  std::condition_variable cv;
  int done = 0;
  std::atomic<int> on_main{0};
  for (int i = 0; i < 100; ++i) {
    Runtime::get().spawn([&] {
      if (is_main_thread()) ++on_main;
      std::lock_guard<std::mutex> lock(mu);
      ++done;
      cv.notify_all();
    });
  }
  std::unique_lock<std::mutex> lock(mu);
  cv.wait(lock, [&] { return done == 100; });
  EXPECT_EQ(on_main.load(), 0);
}

// Irreversible for the process: keep this test last.
TEST(ZShutdownTest, EndedLoopReleasesWaitersAndCancelsBlockingWork) {
  set_main_thread();
  // The loop never turns, so this waiter can only be released by the end.
  std::optional<Status> waited;
  bool ran = false;
  std::thread waiter([&] { waited = run_on_main_sync([&] { ran = true; }); });
  // Give the waiter time to post; any order is fine for the outcome.
  while (g_main_context_pending(nullptr) == FALSE) std::this_thread::yield();
  mark_main_loop_ended();
  waiter.join();
  ASSERT_TRUE(waited.has_value());
  EXPECT_FALSE(waited->ok());
  EXPECT_EQ(waited->error().message, "the event loop has ended");
  // The abandoned post must not run later either.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(ran);
  EXPECT_FALSE(dispatch([] {}));
  std::thread other([] { EXPECT_FALSE(run_on_main_sync([] {}).ok()); });
  other.join();

  Runtime::get().shutdown_blocking();
  std::mutex mu;
  std::condition_variable cv;
  std::optional<bool> completed;
  bool work_ran = false;
  Runtime::get().spawn_blocking_raw([&] { work_ran = true; },
                                    [&](bool c) {
                                      std::lock_guard<std::mutex> lock(mu);
                                      completed = c;
                                      cv.notify_all();
                                    });
  std::unique_lock<std::mutex> lock(mu);
  cv.wait(lock, [&] { return completed.has_value(); });
  EXPECT_FALSE(*completed);
  EXPECT_FALSE(work_ran);
}

}  // namespace
}  // namespace ovp
