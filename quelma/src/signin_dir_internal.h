// File: signin_dir_internal.h
// Helpers shared by the sign-in directory's files (lock and stamp).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "platform/os/private_dir.h"

namespace quelma::internal {

using WhenMissing = ovp::WhenMissing;

// Opens `dir` (O_PATH) when it may be used: a directory of its own (not a
// symbolic link, however the path is spelt), owned by the effective user and
// writable by neither group nor others (ovp::open_private_dir). Another user
// could otherwise hold the lock or raise the stamp. The lock and the stamp
// reach their files through the descriptor with the *at() calls, so the
// directory that was checked is the one that is used. kCreate first makes the
// missing folders 0700. Gives the descriptor, or the failure's text. A
// directory refused by the rule also logs one line, which is not repeated
// until a directory has been accepted again (the watcher asks every 1.5 s).
std::variant<ovp::UniqueFd, std::string> open_signin_dir(const std::filesystem::path& dir, WhenMissing missing);

// Writes all of `data` to `fd`, retrying after EINTR; stops at the first
// failure (the lock and the stamp have no use for a partial write's cause).
void write_all(int fd, std::string_view data);

}  // namespace quelma::internal
