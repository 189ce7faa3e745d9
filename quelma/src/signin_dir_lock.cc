// File: signin_dir_lock.cc
// The device lock: "device.lock" in the sign-in directory, held by whoever
// created it, stale when last written more than 20 s ago. Other applications
// take the same lock, so the name, content, polling and age rule are fixed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "quelma/signin_dir.h"
#include "signin_dir_internal.h"

namespace quelma {
namespace {

constexpr char kLockName[] = "device.lock";

// True when the existing lock file is older than LOCK_STALE_AFTER by the
// system clock. A file that cannot be read, or dated in the future, is not.
bool lock_is_stale(int dir_fd) {
  struct stat st {};
  if (::fstatat(dir_fd, kLockName, &st, 0) != 0) return false;
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  const timespec& written = st.st_mtim;
  if (now.tv_sec < written.tv_sec || (now.tv_sec == written.tv_sec && now.tv_nsec < written.tv_nsec)) {
    return false;  // dated in the future: never stale
  }
  // age > LOCK_STALE_AFTER, i.e. written + 20 s < now (no overflow: written <= now).
  const auto stale_s = std::chrono::duration_cast<std::chrono::seconds>(LOCK_STALE_AFTER).count();
  const time_t limit = written.tv_sec + static_cast<time_t>(stale_s);
  return limit < now.tv_sec || (limit == now.tv_sec && written.tv_nsec < now.tv_nsec);
}

}  // namespace

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::move(other.path_)), held_(other.held_) {
  other.held_ = false;
}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release_device_lock(*this);
    path_ = std::move(other.path_);
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

DeviceLock::~DeviceLock() { release_device_lock(*this); }

void release_device_lock(DeviceLock& lock) {
  if (!lock.held_) return;
  ::unlink(lock.path_.c_str());
  lock.held_ = false;
}

std::variant<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                        std::chrono::milliseconds wait) {
  auto opened = internal::open_signin_dir(dir, internal::WhenMissing::kCreate);
  if (auto* failure = std::get_if<std::string>(&opened)) {
    return LockError{LockError::Kind::kIo, std::move(*failure)};
  }
  const int dir_fd = std::get<internal::SigninDirFd>(opened).get();
  std::filesystem::path path = dir / kLockName;
  const auto start = std::chrono::steady_clock::now();
  const std::string content = std::to_string(::getpid()) + "\n";

  while (true) {
    // Exclusive and never through a symbolic link: the creation is the lock.
    const int fd = ::openat(dir_fd, kLockName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      internal::write_all(fd, content);
      ::close(fd);
      return DeviceLock(std::move(path), true);
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EEXIST) {
      return LockError{LockError::Kind::kIo, std::string("cannot create the lock file: ") + std::strerror(err)};
    }
    if (lock_is_stale(dir_fd) && ::unlinkat(dir_fd, kLockName, 0) == 0) continue;

    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed >= wait) return LockError{LockError::Kind::kBusy, {}};
    std::this_thread::sleep_for(LOCK_POLL_INTERVAL);
  }
}

}  // namespace quelma
