// File: signin_dir_internal.h
// Helpers shared by the sign-in directory's files (lock and stamp).
#pragma once

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace quelma::internal {

// Creates `dir` and its missing parents with mode 0700. Nothing on success,
// else the system's description of the failure.
std::optional<std::string> create_directories_private(const std::filesystem::path& dir);

}  // namespace quelma::internal
