// File: plugin_path.cc
// The path plugin's operations on POSIX paths.
#include "platform/shell/plugin_path.h"

#include <glib.h>

#include <filesystem>

namespace ovp {

// Works on paths as text, without following symbolic links or checking that anything exists; only
// path_resolve and path_resolve_directory ask the system, for the current directory and the user's
// directories. path_join ends in path_normalize, and the resolving functions build on path_join,
// so their results are normalized too. path_dirname and path_basename only trim slashes and leave
// "." and ".." parts alone.
std::string path_normalize(const std::string& path) {
  const bool absolute = path_is_absolute(path);
  std::vector<std::string> parts;
  size_t start = 0;
  // The bound includes path.size() so that an empty path or a trailing slash yields one last empty
  // part, which is dropped; start then moves past the end and the loop stops.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (part.empty() || part == ".") {
      // nothing
    } else if (part == "..") {
      // A ".." removes the part before it, unless that is itself a kept "..". With nothing to
      // remove it is kept in a relative path and dropped at the root: "../../a" stays as it is,
      // while "/../a" becomes "/a".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string out;
  if (absolute) out.push_back('/');
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('/');
    out += parts[i];
  }
  // Everything cancelled out, as in "a/..", or the path was empty.
  if (out.empty()) return std::string(1, '.');
  return out;
}

// An absolute part discards what came before it: "/a", "/b", "c" give "/b/c". Empty parts are
// skipped, and no parts at all give ".".
std::string path_join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (p[0] == '/' || joined.empty()) {
      joined = p;
    } else {
      joined.push_back('/');
      joined += p;
    }
  }
  return path_normalize(joined);
}

// The current directory goes first, so relative parts build on it and an absolute part replaces
// it. If it cannot be read, the root stands in and the result is still absolute.
std::string path_resolve(const std::vector<std::string>& parts) {
  std::vector<std::string> all;
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  all.push_back(ec ? std::string("/") : cwd.string());
  all.insert(all.end(), parts.begin(), parts.end());
  return path_join(all);
}

namespace {

// The path without trailing slashes (the root stays "/").
std::string trim_trailing(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

// The second trim handles doubled slashes: "a//b" is cut to "a/" and then to "a". A bare name
// gives ".", and "/" is its own parent.
std::string path_dirname(const std::string& path) {
  std::string p = trim_trailing(path);
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return trim_trailing(p.substr(0, slash));
}

// The extension is removed only when something remains: "/a/b.txt/" with ".txt" gives "b", but a
// file named ".txt" keeps its name. It is compared as plain text, so the caller includes the dot.
std::string path_basename(const std::string& path, const std::string& ext) {
  std::string p = trim_trailing(path);
  if (p == "/") return "";
  size_t slash = p.rfind('/');
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (!ext.empty() && name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0) {
    name.resize(name.size() - ext.size());
  }
  return name;
}

// Only the last extension counts, without its dot: "a.tar.gz" gives "gz". A name such as "a."
// fails like one without a dot.
Result<std::string> path_extname(const std::string& path) {
  std::string name = path_basename(path, "");
  size_t dot = name.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
    return make_error("the path has no extension");
  }
  return name.substr(dot + 1);
}

bool path_is_absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

Result<std::string> path_resolve_directory(int directory, const std::string& identifier, const std::string& path) {
  // GLib returns null for a user directory that is not set up, and a std::string must not be built
  // from null; the empty text leads to the "not available" error below.
  auto special = [](GUserDirectory d) -> std::string {
    const gchar* dir = g_get_user_special_dir(d);
    return dir ? dir : "";
  };
  std::string base;
  switch (directory) {
    case 1: base = special(G_USER_DIRECTORY_MUSIC); break;        // audio
    case 2: base = g_get_user_cache_dir(); break;                 // cache
    case 3: base = g_get_user_config_dir(); break;                // config
    case 4:                                                       // data
    case 5: base = g_get_user_data_dir(); break;                  // local data
    case 6: base = special(G_USER_DIRECTORY_DOCUMENTS); break;    // document
    case 7: base = special(G_USER_DIRECTORY_DOWNLOAD); break;     // download
    case 8: base = special(G_USER_DIRECTORY_PICTURES); break;     // picture
    case 9: base = special(G_USER_DIRECTORY_PUBLIC_SHARE); break; // public
    case 10: base = special(G_USER_DIRECTORY_VIDEOS); break;      // video
    case 12: base = g_get_tmp_dir(); break;                       // temp
    case 13: base = path_join({g_get_user_config_dir(), identifier}); break;  // app config
    case 14:                                                                  // app data
    case 15: base = path_join({g_get_user_data_dir(), identifier}); break;    // app local data
    case 16: base = path_join({g_get_user_cache_dir(), identifier}); break;   // app cache
    case 17: base = path_join({g_get_user_data_dir(), identifier, "logs"}); break;  // app log
    case 18: base = special(G_USER_DIRECTORY_DESKTOP); break;     // desktop
    case 21: base = g_get_home_dir(); break;                      // home
    case 22: base = g_get_user_runtime_dir(); break;              // runtime
    case 23: base = special(G_USER_DIRECTORY_TEMPLATES); break;   // template
    default: return make_error("unknown base directory " + std::to_string(directory));
  }
  if (base.empty()) return make_error("base directory " + std::to_string(directory) + " is not available");
  return path.empty() ? path_normalize(base) : path_join({base, path});
}

}  // namespace ovp
