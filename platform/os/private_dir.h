// File: private_dir.h
// Directories that only the current user can change: the checked opening
// (and creation) of one, giving a descriptor that later *at() calls go
// through, so the directory that was checked is the one that is used; and
// the user's own temporary folder.
//
//   auto dir = ovp::open_private_dir(ovp::user_temp_dir() / "x", ovp::WhenMissing::kCreate);
//   if (!dir) return describe(dir.error());
//   int fd = ::openat(dir->get(), "file", O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "platform/base/expected.h"

namespace ovp {

// An owned file descriptor, closed when it goes. Move-only; -1 holds none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// Why open_private_dir gave no descriptor. Callers word it themselves.
struct PrivateDirError {
  enum class Kind {
    kCreate,            // a missing folder could not be made; `path` names it
    kOpen,              // the directory or its parent could not be opened or read
    kSymlink,           // the directory's own name is a symbolic link
    kNotDirectory,      // something other than a directory is there
    kOtherOwner,        // owned by another user than the effective one
    kWritableByOthers,  // group or others may write to it
  };
  Kind kind;
  int error = 0;     // errno, for kCreate and kOpen
  std::string path;  // kCreate: the folder that could not be made
};

enum class WhenMissing { kLeave, kCreate };

// Opens `dir` (O_PATH) when it may be used: a directory of its own, owned by
// the effective user and writable by neither group nor others. The last real
// component is judged without following it, so "x", "x/", "x/." and "x//"
// get the same answer; folders above it may be links. kCreate first makes
// the missing folders, each owner-only (0700). Gives the descriptor, or why not.
Expected<UniqueFd, PrivateDirError> open_private_dir(const std::filesystem::path& dir, WhenMissing missing);

// The user's own temporary folder, one that no other user can create first:
// TMPDIR when set and not empty, else the user's runtime folder
// (XDG_RUNTIME_DIR), else the user's cache folder (made 0700 when missing).
std::filesystem::path user_temp_dir();

}  // namespace ovp
