// File: signin_dir_internal.h
// Helpers shared by the sign-in directory's files (lock and stamp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quelma::internal {

// Creates `dir` and its missing parents with mode 0700. Nothing on success,
// else the system's description of the failure.
std::optional<std::string> create_directories_private(const std::filesystem::path& dir);

// Writes all of `data` to `fd`, retrying after EINTR; stops at the first
// failure (the lock and the stamp have no use for a partial write's cause).
void write_all(int fd, std::string_view data);

}  // namespace quelma::internal
