// File: plugin_path.h
// The path plugin's operations on POSIX paths, as pure functions.
//
//   ovp::path_join({"a", "../b", "c"});  // "b/c"
#pragma once

#include <string>
#include <vector>

#include "platform/base/result.h"

namespace ovp {

// Folds "." and ".." and repeated "/"; keeps a leading "/". "" gives ".".
std::string path_normalize(const std::string& path);
// Joins the parts with "/" (a later absolute part starts afresh), then normalizes.
std::string path_join(const std::vector<std::string>& parts);
// path_join from the current directory, so the result is absolute.
std::string path_resolve(const std::vector<std::string>& parts);
// The parent folder ("." for a bare name, "/" for the root).
std::string path_dirname(const std::string& path);
// The last name, without `ext` when it ends with it (and is more than it).
std::string path_basename(const std::string& path, const std::string& ext);
// The extension of the last name without its dot; fails when it has none.
Result<std::string> path_extname(const std::string& path);
bool path_is_absolute(const std::string& path);

// A base folder of the resolve_directory command, by the page API's number,
// joined with `path` when it is not empty. Fails for an unknown number or a
// folder this system does not have.
Result<std::string> path_resolve_directory(int directory, const std::string& identifier, const std::string& path);

}  // namespace ovp
