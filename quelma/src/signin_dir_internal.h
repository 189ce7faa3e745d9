// File: signin_dir_internal.h
// Helpers shared by the sign-in directory's files (lock and stamp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quelma::internal {

// Creates `dir` and its missing parents with mode 0700. Nothing on success,
// else the system's description of the failure.
std::optional<std::string> create_directories_private(const std::filesystem::path& dir);

// An open descriptor of the sign-in directory (O_PATH), closed when it goes.
// The lock and the stamp reach their files through it with the *at() calls,
// so the directory that was checked is the one that is used.
class SigninDirFd {
 public:
  explicit SigninDirFd(int fd) : fd_(fd) {}
  SigninDirFd(SigninDirFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  SigninDirFd& operator=(SigninDirFd&&) = delete;
  SigninDirFd(const SigninDirFd&) = delete;
  SigninDirFd& operator=(const SigninDirFd&) = delete;
  ~SigninDirFd();

  int get() const { return fd_; }

 private:
  int fd_;
};

enum class WhenMissing { kLeave, kCreate };

// Opens `dir` when it may be used: a directory of its own (not a symbolic
// link), owned by the effective user and writable by neither group nor
// others. Another user could otherwise hold the lock or raise the stamp.
// kCreate first makes a missing directory with create_directories_private.
// Gives the descriptor, or the failure's text. A directory refused by the
// rule also logs one line, which is not repeated until a directory has been
// accepted again (the watcher asks every 1.5 s).
std::variant<SigninDirFd, std::string> open_signin_dir(const std::filesystem::path& dir, WhenMissing missing);

// Writes all of `data` to `fd`, retrying after EINTR; stops at the first
// failure (the lock and the stamp have no use for a partial write's cause).
void write_all(int fd, std::string_view data);

}  // namespace quelma::internal
