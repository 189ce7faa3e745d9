// File: context.h
// What the window shell is given before its loop starts: its configuration,
// the package identity, the default window icon, the command authority, the
// embedded assets and the page API scripts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/authority/command_authority.h"
#include "platform/base/result.h"

namespace ovp {

// A certificate the webviews accept for `hosts` although no trusted
// authority signed it.
struct AcceptedCertificate {
  std::string pem_file;
  std::vector<std::string> hosts;
};

struct ShellConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  std::optional<std::string> publisher;
  std::string frontend_dist;              // build-machine folder of the assets
  std::vector<std::string> bundle_icons;  // build-machine paths
  bool page_api_global = true;            // publish the page API to every page
  // None by default: every host is checked against the system store. A test
  // build names its loopback server's certificate here.
  std::vector<AcceptedCertificate> accepted_certificates;
};

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre;
  std::string build;

  // Parses "MAJOR.MINOR.PATCH[-pre][+build]" (semver 2.0.0).
  static Result<SemVer> parse(std::string_view text);
  bool operator==(const SemVer&) const = default;
};

struct PackageIdentity {
  std::string name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// 8-bit straight-alpha RGBA, rows top to bottom.
struct WindowIcon {
  std::span<const uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Embedded files, Brotli-compressed as stored, looked up by path ("/index.html").
class AssetTable {
 public:
  struct Entry {
    std::string_view path;
    std::span<const uint8_t> brotli;
  };
  explicit AssetTable(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  // The decompressed bytes of `path`, or nothing when no entry has that path
  // (or its data does not decompress).
  std::optional<std::string> get(std::string_view path) const;
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

struct GeneratedContext {
  ShellConfig config;
  std::map<std::string, nlohmann::json> plugin_settings;
  PackageIdentity package;
  std::optional<WindowIcon> tray_icon;
  WindowIcon default_window_icon;
  std::shared_ptr<const CommandAuthority> authority;
  std::shared_ptr<const AssetTable> assets;
  std::vector<std::string_view> page_api_scripts;
};

}  // namespace ovp
