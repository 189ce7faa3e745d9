// File: signin_dir.cc
// Where the sign-in directory is (the rule every one of the maker's
// applications follows), the words of the check before it is used (which
// ovp::open_private_dir makes), and the millisecond clock.
#include "quelma/signin_dir.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "log_internal.h"
#include "platform/text/unicode.h"
#include "signin_dir_internal.h"

namespace quelma {
namespace {

// An empty variable counts as unset. The view points into the environment itself, so signin_dir
// copies it into a string at once.
std::optional<std::string_view> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string_view(value);
}

}  // namespace

// The arithmetic wraps modulo 2^32. No home and an empty home both give the start value, hence a
// folder ending in 84222325. A changed result would lead to another directory, away from the lock
// and stamp the other applications use.
uint32_t home_hash(std::optional<std::string_view> home_utf8) {
  uint32_t h = 0x84222325u;
  if (home_utf8) {
    for (unsigned char b : *home_utf8) h = (h ^ b) * 0x1B3u;
  }
  return h;
}

std::filesystem::path signin_dir() {
  // Taken as it stands, without the hashed folder name that the other choices get.
  if (auto dir = non_empty_env("ORVEX_SIGNIN_DIR")) return std::filesystem::path(std::string(*dir));

  std::filesystem::path base;
  if (auto runtime = non_empty_env("XDG_RUNTIME_DIR")) {
    base = std::string(*runtime);
  } else if (auto tmp = non_empty_env("TMPDIR")) {
    base = std::string(*tmp);
  } else {
    base = "/tmp";
  }

  std::optional<std::string_view> home;
  if (const char* value = std::getenv("HOME"); value != nullptr) {
    // A HOME that is not valid UTF-8 is hashed as if there were none.
    if (ovp::unicode::is_valid_utf8(value)) home = std::string_view(value);
  }
  char name[32];
  std::snprintf(name, sizeof name, "orvex-signin-%08x", static_cast<unsigned>(home_hash(home)));
  return base / name;
}

// Whole milliseconds, rounded down: 1 s and 2,500,000 ns give 1002. If the clock fails, the 0
// makes raise_signed_out_at fall back on the previous stamp plus one, so 500 becomes 501.
int64_t now_ms() {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
  if (ts.tv_sec < 0) return 0;
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace internal {

namespace {

// The refusal line last logged; cleared when a directory is accepted.
struct RefusalMemo {
  std::mutex mutex;
  std::string last;
};

// Never destroyed: the watcher thread may still read the stamp during exit.
RefusalMemo& refusal_memo() {
  static auto* memo = new RefusalMemo;
  return *memo;
}

std::string refuse(const std::filesystem::path& dir, const char* why) {
  std::string message = "sign-in directory refused: " + dir.string() + " " + why;
  RefusalMemo& memo = refusal_memo();
  {
    const std::lock_guard<std::mutex> guard(memo.mutex);
    // One memo serves every directory, so a refusal stays quiet only while no different one comes
    // between.
    if (memo.last == message) return message;
    memo.last = message;
  }
  // Logged after the mutex is released, so a slow log does not hold up other threads.
  log_line(message);
  return message;
}

void accept() {
  RefusalMemo& memo = refusal_memo();
  const std::lock_guard<std::mutex> guard(memo.mutex);
  memo.last.clear();
}

}  // namespace

// Only the three rule refusals go through refuse(); failures to create or open are returned
// unlogged and leave the memo alone. acquire_device_lock turns the text into a kIo error, while
// the stamp's functions drop it.
std::variant<ovp::UniqueFd, std::string> open_signin_dir(const std::filesystem::path& dir, WhenMissing missing) {
  auto opened = ovp::open_private_dir(dir, missing);
  if (opened) {
    accept();
    return std::move(*opened);
  }
  const ovp::PrivateDirError& why = opened.error();
  switch (why.kind) {
    case ovp::PrivateDirError::Kind::kCreate:
      return std::string("cannot create ") + why.path + ": " + std::strerror(why.error);
    case ovp::PrivateDirError::Kind::kOpen:
      return std::string("cannot open ") + dir.string() + ": " + std::strerror(why.error);
    case ovp::PrivateDirError::Kind::kNotDirectory:
      return std::string("cannot open ") + dir.string() + ": " + std::strerror(ENOTDIR);
    case ovp::PrivateDirError::Kind::kSymlink:
      return refuse(dir, "is a symbolic link");
    case ovp::PrivateDirError::Kind::kOtherOwner:
      return refuse(dir, "is owned by another user");
    case ovp::PrivateDirError::Kind::kWritableByOthers:
      return refuse(dir, "is writable by group or others");
  }
  return std::string("cannot open ") + dir.string();
}

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // A return of zero also ends the loop, which could otherwise spin without progress.
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace internal
}  // namespace quelma
