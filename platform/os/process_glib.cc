// File: process_glib.cc
// process.h on GSubprocess.
#include <gio/gio.h>
#include <unistd.h>

#include <climits>
#include <memory>

#include "platform/os/process.h"

namespace ovp::process {
namespace {

// Runs child processes through GSubprocess and finds the path of the running executable. Both run
// and spawn go through start, which builds the argument list and returns a reference that its
// caller must release. run then waits, collecting piped output where asked, while spawn drops the
// reference at once. GLib failures become an Error holding a copy of the message, and the GError
// is freed.
Error take_error(GError* error) {
  Error e{error ? error->message : "unknown error"};
  if (error) g_error_free(error);
  return e;
}

GSubprocessFlags flags_for(const Command& c) {
  int flags = G_SUBPROCESS_FLAGS_NONE;
  if (c.in == Stdio::kCapture) flags |= G_SUBPROCESS_FLAGS_STDIN_PIPE;
  // kNull sets no flag for standard input, because GSubprocess gives the child /dev/null by
  // default. Output streams default to being inherited, so there kInherit is the case without a
  // flag.
  if (c.in == Stdio::kInherit) flags |= G_SUBPROCESS_FLAGS_STDIN_INHERIT;
  if (c.out == Stdio::kNull) flags |= G_SUBPROCESS_FLAGS_STDOUT_SILENCE;
  if (c.out == Stdio::kCapture) flags |= G_SUBPROCESS_FLAGS_STDOUT_PIPE;
  if (c.err == Stdio::kNull) flags |= G_SUBPROCESS_FLAGS_STDERR_SILENCE;
  if (c.err == Stdio::kCapture) flags |= G_SUBPROCESS_FLAGS_STDERR_PIPE;
  return static_cast<GSubprocessFlags>(flags);
}

Result<GSubprocess*> start(const Command& c) {
  std::vector<const char*> argv;
  // Two extra slots hold the program name and the closing null that g_subprocess_newv needs: two
  // arguments make four entries.
  argv.reserve(c.args.size() + 2);
  argv.push_back(c.program.c_str());
  for (const auto& a : c.args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* p = g_subprocess_newv(argv.data(), flags_for(c), &error);
  if (!p) return take_error(error);
  return p;
}

}  // namespace

Result<Output> run(const Command& command) {
  auto started = start(command);
  if (!started) return started.error();
  std::unique_ptr<GSubprocess, decltype(&g_object_unref)> p(*started, g_object_unref);
  GError* error = nullptr;
  Output result;
  const bool communicate = command.in == Stdio::kCapture || command.out == Stdio::kCapture ||
                           command.err == Stdio::kCapture;
  // With pipes, communicate must drain them while it waits; a plain wait could hang once the child
  // fills one.
  if (communicate) {
    GBytes* out = nullptr;
    GBytes* err = nullptr;
    // A piped standard input gets an empty buffer: the child reads end-of-file.
    GBytes* empty = command.in == Stdio::kCapture ? g_bytes_new(nullptr, 0) : nullptr;
    const bool done = g_subprocess_communicate(p.get(), empty, nullptr, &out, &err, &error);
    if (empty) g_bytes_unref(empty);
    if (!done) return take_error(error);
    if (out) {
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(out, &size));
      // Copying by size keeps zero bytes in the output.
      result.out.assign(data ? data : "", size);
      g_bytes_unref(out);
    }
    if (err) g_bytes_unref(err);
  } else if (!g_subprocess_wait(p.get(), nullptr, &error)) {
    return take_error(error);
  }
  // The exit status may be asked for only after a normal exit. A child that exits with 3 gives 3
  // and still counts as success here; one killed by a signal leaves exit_code empty.
  if (g_subprocess_get_if_exited(p.get())) result.exit_code = g_subprocess_get_exit_status(p.get());
  return result;
}

Status spawn(const Command& command) {
  auto started = start(command);
  if (!started) return started.error();
  g_object_unref(*started);
  return {};
}

Result<std::string> current_exe() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return Error{g_strerror(errno)};
  // readlink writes no terminating zero, so the length comes from n.
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace ovp::process
