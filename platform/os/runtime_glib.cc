// File: runtime_glib.cc
// The main-loop door (dispatch, run_on_main_sync) and the async run time,
// both on GLib: idle sources on the default context, and two GThreadPools.
#include "platform/os/runtime.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace ovp {
namespace {

std::atomic<bool> g_main_set{false};
std::thread::id g_main_id;  // written once, before g_main_set is published
std::atomic<bool> g_loop_ended{false};

// A run_on_main_sync() call in flight; released by the main thread or by
// mark_main_loop_ended().
struct SyncCall {
  enum class State { kPending, kRunning, kDone, kAbandoned };
  std::mutex mu;
  std::condition_variable cv;
  State state = State::kPending;
};

std::mutex g_sync_mu;
std::list<std::weak_ptr<SyncCall>> g_sync_calls;

gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

bool is_main_thread() {
  return g_main_set.load(std::memory_order_acquire) && std::this_thread::get_id() == g_main_id;
}

void set_main_thread() {
  g_main_id = std::this_thread::get_id();
  g_main_set.store(true, std::memory_order_release);
}

bool dispatch(std::function<void()> fn) {
  if (!g_main_set.load(std::memory_order_acquire) || g_loop_ended.load(std::memory_order_acquire)) {
    return false;
  }
  // The heap copy is freed by the destroy notify, whether or not it ran.
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_posted, new std::function<void()>(std::move(fn)), &free_posted);
  return true;
}

Status run_on_main_sync(std::function<void()> fn) {
  if (is_main_thread()) {
    fn();
    return {};
  }
  auto call = std::make_shared<SyncCall>();
  {
    std::lock_guard<std::mutex> lock(g_sync_mu);
    if (g_loop_ended.load()) return make_error("the event loop has ended");
    g_sync_calls.push_back(call);
  }
  bool posted = dispatch([call, &fn] {
    {
      std::lock_guard<std::mutex> lock(call->mu);
      if (call->state != SyncCall::State::kPending) return;  // the waiter has gone
      call->state = SyncCall::State::kRunning;
    }
    fn();
    std::lock_guard<std::mutex> lock(call->mu);
    call->state = SyncCall::State::kDone;
    call->cv.notify_all();
  });
  if (!posted) {
    std::lock_guard<std::mutex> lock(call->mu);
    call->state = SyncCall::State::kAbandoned;
  }
  std::unique_lock<std::mutex> lock(call->mu);
  call->cv.wait(lock, [&] {
    return call->state == SyncCall::State::kDone || call->state == SyncCall::State::kAbandoned;
  });
  bool done = call->state == SyncCall::State::kDone;
  lock.unlock();
  {
    std::lock_guard<std::mutex> reg(g_sync_mu);
    g_sync_calls.remove_if([&](const std::weak_ptr<SyncCall>& w) { return w.expired() || w.lock() == call; });
  }
  if (!done) return make_error("the event loop has ended");
  return {};
}

void mark_main_loop_ended() {
  std::lock_guard<std::mutex> reg(g_sync_mu);
  g_loop_ended.store(true, std::memory_order_release);
  for (auto& weak : g_sync_calls) {
    if (auto call = weak.lock()) {
      std::lock_guard<std::mutex> lock(call->mu);
      // A call the main thread is running finishes on its own.
      if (call->state == SyncCall::State::kPending) {
        call->state = SyncCall::State::kAbandoned;
        call->cv.notify_all();
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Runtime

struct Runtime::Pools {
  GThreadPool* workers = nullptr;
  GThreadPool* blocking = nullptr;
  std::atomic<bool> shut_down{false};
};

namespace {

struct BlockingJob {
  std::function<void()> work;
  std::function<void(bool)> done;
};

void run_task(gpointer data, gpointer) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  (*task)();
}

}  // namespace

Runtime& Runtime::get() {
  // Never destroyed: workers may still be running while the process exits.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

Runtime::Runtime() : pools_(std::make_unique<Pools>()) {
  gint workers = std::max(2u, g_get_num_processors());
  pools_->workers = g_thread_pool_new(&run_task, nullptr, workers, FALSE, nullptr);
  // Blocking work waits on locks and the network; give it room.
  pools_->blocking = g_thread_pool_new(
      [](gpointer data, gpointer user) {
        std::unique_ptr<BlockingJob> job(static_cast<BlockingJob*>(data));
        auto* pools = static_cast<Pools*>(user);
        bool run = !pools->shut_down.load(std::memory_order_acquire);
        if (run) job->work();
        auto done = std::make_unique<std::function<void()>>(
            [done = std::move(job->done), run] { done(run); });
        g_thread_pool_push(pools->workers, done.release(), nullptr);
      },
      pools_.get(), 64, FALSE, nullptr);
}

Runtime::~Runtime() = default;

void Runtime::spawn(std::function<void()> task) {
  g_thread_pool_push(pools_->workers, new std::function<void()>(std::move(task)), nullptr);
}

void Runtime::spawn_blocking_raw(std::function<void()> work, std::function<void(bool)> done) {
  if (pools_->shut_down.load(std::memory_order_acquire)) {
    spawn([done = std::move(done)] { done(false); });
    return;
  }
  g_thread_pool_push(pools_->blocking, new BlockingJob{std::move(work), std::move(done)}, nullptr);
}

void Runtime::shutdown_blocking() { pools_->shut_down.store(true, std::memory_order_release); }

}  // namespace ovp
