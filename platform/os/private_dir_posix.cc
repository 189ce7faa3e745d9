// File: private_dir_posix.cc
// The checked opening of a private directory on POSIX descriptors, and the
// user's temporary folder from GLib's base directories.
#include "platform/os/private_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <optional>
#include <string_view>

namespace ovp {
namespace {

using Failure = Unexpected<PrivateDirError>;

Failure failure(PrivateDirError::Kind kind, int error = 0, std::string path = {}) {
  return Failure{PrivateDirError{kind, error, std::move(path)}};
}

// A directory path split before its last real component: "a/b", "a/b/",
// "a/b/." and "a/b//" all give ("a", "b"). Without a name ("/", "."), the
// path itself is the directory and there is no name to judge.
struct LastComponent {
  std::string parent;
  std::optional<std::string> name;
};

LastComponent split_last_component(std::string path) {
  while (true) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.size() >= 2 && std::string_view(path).substr(path.size() - 2) == "/.") {
      path.resize(path.size() - 2);
      if (path.empty()) path.push_back('/');  // GCC 12 -O3 misreads = "/" as an overlapping copy
      continue;
    }
    break;
  }
  if (path.empty() || path == "/" || path == ".") return {path.empty() ? "." : path, std::nullopt};
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  std::string parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  if (parent.empty()) parent.push_back('/');
  return {parent, path.substr(slash + 1)};
}

// Like mkdir -p, but every folder it makes is owner-only: the folder may lie
// in a temporary folder that other users share. The folders above may be links.
std::optional<PrivateDirError> create_parents(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (partial.empty() || part == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) == 0) continue;
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return PrivateDirError{PrivateDirError::Kind::kCreate, err == EEXIST ? ENOTDIR : err, partial.string()};
  }
  return std::nullopt;
}

// What stands at `name` in `parent_fd` when it could not be opened as a directory.
PrivateDirError why_not_opened(int parent_fd, const std::string& name, int open_error) {
  struct stat st {};
  if (::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return {PrivateDirError::Kind::kSymlink, 0, {}};
    if (!S_ISDIR(st.st_mode)) return {PrivateDirError::Kind::kNotDirectory, 0, {}};
  }
  return {PrivateDirError::Kind::kOpen, open_error, {}};
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

Expected<UniqueFd, PrivateDirError> open_private_dir(const std::filesystem::path& dir, WhenMissing missing) {
  const LastComponent last = split_last_component(dir.string());
  // O_PATH: searching the folder is all the *at() calls need.
  constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  UniqueFd opened;
  if (!last.name) {
    opened = UniqueFd(::open(last.parent.c_str(), kDirFlags));
    if (opened.get() < 0) return failure(PrivateDirError::Kind::kOpen, errno);
  } else {
    if (missing == WhenMissing::kCreate) {
      if (auto failed = create_parents(last.parent)) return Failure{std::move(*failed)};
    }
    const UniqueFd parent(::open(last.parent.c_str(), kDirFlags));
    if (parent.get() < 0) return failure(PrivateDirError::Kind::kOpen, errno);
    if (missing == WhenMissing::kCreate && ::mkdirat(parent.get(), last.name->c_str(), 0700) != 0 &&
        errno != EEXIST) {
      return failure(PrivateDirError::Kind::kCreate, errno, dir.string());
    }
    opened = UniqueFd(::openat(parent.get(), last.name->c_str(), kDirFlags | O_NOFOLLOW));
    if (opened.get() < 0) return Failure{why_not_opened(parent.get(), *last.name, errno)};
  }
  struct stat st {};
  if (::fstat(opened.get(), &st) != 0) return failure(PrivateDirError::Kind::kOpen, errno);
  if (S_ISLNK(st.st_mode)) return failure(PrivateDirError::Kind::kSymlink);
  if (!S_ISDIR(st.st_mode)) return failure(PrivateDirError::Kind::kNotDirectory);
  if (st.st_uid != ::geteuid()) return failure(PrivateDirError::Kind::kOtherOwner);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return failure(PrivateDirError::Kind::kWritableByOthers);
  return opened;
}

std::filesystem::path user_temp_dir() {
  const char* tmpdir = g_getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  // XDG_RUNTIME_DIR when set, else the cache folder, created 0700 if missing.
  return g_get_user_runtime_dir();
}

}  // namespace ovp
