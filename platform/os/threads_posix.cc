// File: threads_posix.cc
// Detached threads with a chosen stack size, on pthreads.
#include <pthread.h>

#include <cstring>
#include <memory>

#include "platform/os/threads.h"

namespace ovp {
namespace {

// Starts detached pthreads with a chosen stack size, handing the callable over on the heap to the
// new thread, which deletes it after running it.
void* thread_main(void* data) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
  (*fn)();
  return nullptr;
}

}  // namespace

Status spawn_detached_thread(std::function<void()> fn, size_t stack_bytes) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* job = new std::function<void()>(std::move(fn));
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &thread_main, job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread exists to take the job, so it is still owned here. pthread_create returns its
    // error code, hence rc, not errno.
    delete job;
    return Error{std::strerror(rc)};
  }
  return {};
}

}  // namespace ovp
