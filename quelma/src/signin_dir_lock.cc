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
#include <utility>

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

DeviceLock::DeviceLock(std::filesystem::path path, ovp::UniqueFd dir, const struct stat& created)
    : path_(std::move(path)),
      held_(true),
      dir_(std::move(dir)),
      device_(created.st_dev),
      inode_(created.st_ino),
      changed_(created.st_ctim) {}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::move(other.path_)),
      held_(std::exchange(other.held_, false)),
      dir_(std::move(other.dir_)),
      device_(other.device_),
      inode_(other.inode_),
      changed_(other.changed_) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release_device_lock(*this);
    path_ = std::move(other.path_);
    held_ = std::exchange(other.held_, false);
    dir_ = std::move(other.dir_);
    device_ = other.device_;
    inode_ = other.inode_;
    changed_ = other.changed_;
  }
  return *this;
}

DeviceLock::~DeviceLock() { release_device_lock(*this); }

// Through the directory that was checked: if its folder has since been
// renamed and a link put in its place, the path would lead elsewhere. And
// only the file this holder created: work under the lock can outlast
// LOCK_STALE_AFTER, and then the file may be another application's lock.
// Another holder can still take the lock between the look and the deletion;
// that gap is one system call wide, not 20 s.
void release_device_lock(DeviceLock& lock) {
  if (!lock.held_) return;
  struct stat st {};
  const bool ours = ::fstatat(lock.dir_.get(), kLockName, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    st.st_dev == lock.device_ && st.st_ino == lock.inode_ &&
                    st.st_ctim.tv_sec == lock.changed_.tv_sec && st.st_ctim.tv_nsec == lock.changed_.tv_nsec;
  if (ours) ::unlinkat(lock.dir_.get(), kLockName, 0);
  lock.dir_ = ovp::UniqueFd();
  lock.held_ = false;
}

std::variant<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                        std::chrono::milliseconds wait) {
  auto opened = internal::open_signin_dir(dir, internal::WhenMissing::kCreate);
  if (auto* failure = std::get_if<std::string>(&opened)) {
    return LockError{LockError::Kind::kIo, std::move(*failure)};
  }
  ovp::UniqueFd dir_fd = std::move(std::get<ovp::UniqueFd>(opened));
  std::filesystem::path path = dir / kLockName;
  const auto start = std::chrono::steady_clock::now();
  const std::string content = std::to_string(::getpid()) + "\n";

  while (true) {
    // Exclusive and never through a symbolic link: the creation is the lock.
    const int fd =
        ::openat(dir_fd.get(), kLockName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      internal::write_all(fd, content);
      // The file's identity, so that the release deletes this file only.
      // Unknown (fstat of an open file does not fail in practice), the
      // release leaves the file, which turns stale after 20 s.
      struct stat created {};
      (void)::fstat(fd, &created);
      ::close(fd);
      return DeviceLock(std::move(path), std::move(dir_fd), created);
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EEXIST) {
      return LockError{LockError::Kind::kIo, std::string("cannot create the lock file: ") + std::strerror(err)};
    }
    if (lock_is_stale(dir_fd.get()) && ::unlinkat(dir_fd.get(), kLockName, 0) == 0) continue;

    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed >= wait) return LockError{LockError::Kind::kBusy, {}};
    std::this_thread::sleep_for(LOCK_POLL_INTERVAL);
  }
}

}  // namespace quelma
