// File: log.cc
// The sign-in library's log sink.
#include "quelma/log.h"

#include <atomic>

#include "log_internal.h"

namespace quelma {
namespace {

std::atomic<LogSink> g_sink{nullptr};

}  // namespace

void set_log_sink(LogSink sink) { g_sink.store(sink); }

namespace internal {

void log_line(std::string_view message) {
  if (const LogSink sink = g_sink.load()) sink(message);
}

}  // namespace internal
}  // namespace quelma
