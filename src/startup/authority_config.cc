// File: authority_config.cc
// Parsing and resolution of the authority data; runs once, at start-up.
#include "src/startup/authority_config.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvex/build_settings.h"

namespace orvex {
namespace {

using nlohmann::json;
using ovp::Error;
using ovp::make_error;
using ovp::Result;
using ovp::Status;

constexpr std::string_view kAppManifest = "__app-acl__";
constexpr std::string_view kCorePrefix = "core:";
constexpr std::string_view kDefaultSet = "default";

Error data_error(const std::string& where, const std::string& what) {
  return make_error("authority data: " + where + ": " + what);
}

// Every key of `object` must be one of `known`.
Status only_known_keys(const json& object, std::initializer_list<std::string_view> known,
                       const std::string& where) {
  for (const auto& [key, value] : object.items()) {
    bool found = false;
    for (auto k : known) found = found || key == k;
    if (!found) return data_error(where, "unknown field \"" + key + "\"");
  }
  return {};
}

// A list of non-empty texts.
Result<std::vector<std::string>> string_list(const json& value, const std::string& where) {
  if (!value.is_array()) return data_error(where, "expected a list of texts");
  std::vector<std::string> out;
  for (const auto& item : value) {
    if (!item.is_string() || item.get_ref<const std::string&>().empty()) {
      return data_error(where, "expected a list of non-empty texts");
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<ovp::Permission> parse_permission(const std::string& id, const json& value,
                                         const std::string& where) {
  if (id.empty() || id.find(':') != std::string::npos) {
    return data_error(where, "invalid permission identifier \"" + id + "\"");
  }
  if (!value.is_object()) return data_error(where, "expected an object");
  if (auto s = only_known_keys(value, {"allow", "deny"}, where); !s) return s.error();
  if (!value.contains("allow") && !value.contains("deny")) {
    return data_error(where, "a permission needs \"allow\" or \"deny\"");
  }
  ovp::Permission p;
  p.identifier = id;
  if (value.contains("allow")) {
    auto list = string_list(value["allow"], where + ".allow");
    if (!list) return list.error();
    p.allowed_commands = std::move(*list);
  }
  if (value.contains("deny")) {
    auto list = string_list(value["deny"], where + ".deny");
    if (!list) return list.error();
    p.denied_commands = std::move(*list);
  }
  return p;
}

Result<ovp::PermissionManifest> parse_manifest(const std::string& key, const json& value) {
  const std::string where = "manifest \"" + key + "\"";
  if (key.empty()) return data_error("manifests", "empty manifest key");
  if (!value.is_object()) return data_error(where, "expected an object");
  if (auto s = only_known_keys(value, {"default", "permissions"}, where); !s) return s.error();
  ovp::PermissionManifest m;
  if (value.contains("default")) {
    auto list = string_list(value["default"], where + ".default");
    if (!list) return list.error();
    m.default_set = ovp::DefaultPermissionSet{std::string(kDefaultSet), "", std::move(*list)};
  }
  if (value.contains("permissions")) {
    const json& perms = value["permissions"];
    if (!perms.is_object()) return data_error(where + ".permissions", "expected an object");
    for (const auto& [id, pv] : perms.items()) {
      auto p = parse_permission(id, pv, where + " permission \"" + id + "\"");
      if (!p) return p.error();
      m.permissions.emplace(id, std::move(*p));
    }
  }
  return m;
}

// Replaces each "${NAME}" with this build's value.
Result<std::string> substitute(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kValues[] = {
      {"PLATFORM_BASE", build::kPlatformBase},
      {"OTHER_SITE_ORIGIN", build::kOtherSiteOrigin},
      {"MAKER_SUBDOMAINS_PATTERN", build::kMakerSubdomainsPattern},
  };
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find("${", pos);
    if (open == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, open - pos));
    const size_t close = text.find('}', open);
    if (close == std::string_view::npos) {
      return data_error("capability.remote", "unclosed placeholder in \"" + std::string(text) + "\"");
    }
    const std::string_view name = text.substr(open + 2, close - open - 2);
    bool found = false;
    for (const auto& [n, v] : kValues) {
      if (n == name) {
        out.append(v);
        found = true;
      }
    }
    if (!found) {
      return data_error("capability.remote", "unknown placeholder \"${" + std::string(name) + "}\"");
    }
    pos = close + 1;
  }
  return out;
}

// The command key under which manifest `manifest` files `command`.
std::string command_key(std::string_view manifest, std::string_view command) {
  if (manifest == kAppManifest) return std::string(command);
  std::string_view plugin = manifest;
  if (plugin.starts_with(kCorePrefix)) plugin.remove_prefix(kCorePrefix.size());
  std::string key = "plugin:";
  key.append(plugin).append("|").append(command);
  return key;
}

struct ResolvedPermission {
  std::string manifest;
  const ovp::Permission* permission;
};

class Resolver {
 public:
  explicit Resolver(const std::map<std::string, ovp::PermissionManifest>& manifests)
      : manifests_(manifests) {}

  // A capability entry: a bare identifier names an own permission;
  // "<manifest>:<identifier>" names one of that manifest's, or its default set.
  Status resolve(const std::string& ref, std::vector<ResolvedPermission>& out) {
    const size_t colon = ref.rfind(':');
    if (colon == std::string::npos) return resolve_in(std::string(kAppManifest), ref, out);
    return resolve_in(ref.substr(0, colon), ref.substr(colon + 1), out);
  }

 private:
  Status resolve_in(const std::string& manifest_key, const std::string& id,
                    std::vector<ResolvedPermission>& out) {
    auto m = manifests_.find(manifest_key);
    if (m == manifests_.end() || id.empty()) {
      return data_error("capability", "unknown permission \"" + manifest_key + ":" + id + "\"");
    }
    const ovp::PermissionManifest& manifest = m->second;
    if (id == kDefaultSet) {
      if (!manifest.default_set) {
        return data_error("capability", "manifest \"" + manifest_key + "\" has no default set");
      }
      if (!expanding_.insert(manifest_key).second) {
        return data_error("capability", "default sets refer to each other through \"" + manifest_key + "\"");
      }
      for (const auto& entry : manifest.default_set->permissions) {
        // Entries name a permission of the same manifest, or another
        // manifest's permission or default set.
        Status s = entry.find(':') == std::string::npos ? resolve_in(manifest_key, entry, out)
                                                        : resolve(entry, out);
        if (!s) return s;
      }
      expanding_.erase(manifest_key);
      return {};
    }
    auto p = manifest.permissions.find(id);
    if (p == manifest.permissions.end()) {
      return data_error("capability", "unknown permission \"" + manifest_key + ":" + id + "\"");
    }
    out.push_back(ResolvedPermission{manifest_key, &p->second});
    return {};
  }

  const std::map<std::string, ovp::PermissionManifest>& manifests_;
  std::set<std::string> expanding_;
};

Result<std::vector<ovp::GlobPattern>> compile_globs(const json& capability, const char* field) {
  std::vector<ovp::GlobPattern> out;
  if (!capability.contains(field)) return out;
  auto list = string_list(capability[field], std::string("capability.") + field);
  if (!list) return list.error();
  for (const auto& text : *list) {
    auto p = ovp::GlobPattern::compile(text);
    if (!p) return data_error(std::string("capability.") + field, p.error().message);
    out.push_back(std::move(*p));
  }
  return out;
}

Result<std::vector<ovp::CommandGrant>> capability_grants(const json& capability) {
  if (!capability.contains("windows")) return data_error("capability", "missing field \"windows\"");
  auto windows = compile_globs(capability, "windows");
  if (!windows) return windows.error();
  auto webviews = compile_globs(capability, "webviews");
  if (!webviews) return webviews.error();
  if (windows->empty() && webviews->empty()) {
    return data_error("capability", "no window or webview patterns");
  }

  std::vector<ovp::GrantOrigin> origins;
  if (capability.contains("local")) {
    if (!capability["local"].is_boolean()) return data_error("capability.local", "expected true or false");
    if (capability["local"].get<bool>()) origins.emplace_back(ovp::LocalOrigin{});
  }
  if (capability.contains("remote")) {
    auto list = string_list(capability["remote"], "capability.remote");
    if (!list) return list.error();
    for (const auto& text : *list) {
      auto source = substitute(text);
      if (!source) return source.error();
      auto pattern = ovp::UrlPattern::compile(*source);
      if (!pattern) return data_error("capability.remote", pattern.error().message);
      origins.emplace_back(ovp::RemoteOrigin{
          *source, std::make_shared<const ovp::UrlPattern>(std::move(*pattern))});
    }
  }
  if (origins.empty()) return data_error("capability", "no local or remote origin");

  std::vector<ovp::CommandGrant> grants;
  for (auto& origin : origins) {
    grants.push_back(ovp::CommandGrant{std::nullopt, *windows, *webviews, std::move(origin)});
  }
  return grants;
}

Result<std::shared_ptr<const ovp::CommandAuthority>> build_from(const json& root) {
  if (!root.is_object()) return data_error("top level", "expected an object");
  if (auto s = only_known_keys(root, {"acl_covers_own_commands", "manifests", "capability"}, "top level");
      !s) {
    return s.error();
  }
  for (const char* field : {"acl_covers_own_commands", "manifests", "capability"}) {
    if (!root.contains(field)) return data_error("top level", std::string("missing field \"") + field + "\"");
  }
  ovp::AuthorityData data;
  if (!root["acl_covers_own_commands"].is_boolean()) {
    return data_error("acl_covers_own_commands", "expected true or false");
  }
  data.acl_covers_own_commands = root["acl_covers_own_commands"].get<bool>();

  const json& manifests = root["manifests"];
  if (!manifests.is_object()) return data_error("manifests", "expected an object");
  for (const auto& [key, value] : manifests.items()) {
    auto m = parse_manifest(key, value);
    if (!m) return m.error();
    data.manifests.emplace(key, std::move(*m));
  }

  const json& capability = root["capability"];
  if (!capability.is_object()) return data_error("capability", "expected an object");
  if (auto s = only_known_keys(capability,
                               {"identifier", "windows", "webviews", "local", "remote", "permissions"},
                               "capability");
      !s) {
    return s.error();
  }
  if (!capability.contains("permissions")) {
    return data_error("capability", "missing field \"permissions\"");
  }
  auto refs = string_list(capability["permissions"], "capability.permissions");
  if (!refs) return refs.error();
  auto grants = capability_grants(capability);
  if (!grants) return grants.error();

  Resolver resolver(data.manifests);
  std::vector<ResolvedPermission> resolved;
  for (const auto& ref : *refs) {
    if (auto s = resolver.resolve(ref, resolved); !s) return s.error();
  }
  // A key reached through several permissions still gets the capability's
  // grants once.
  for (const auto& r : resolved) {
    for (const auto& command : r.permission->allowed_commands) {
      data.allowed_commands.try_emplace(command_key(r.manifest, command), *grants);
    }
    for (const auto& command : r.permission->denied_commands) {
      data.denied_commands.try_emplace(command_key(r.manifest, command), *grants);
    }
  }
  return std::shared_ptr<const ovp::CommandAuthority>(
      std::make_shared<ovp::CommandAuthority>(std::move(data)));
}

}  // namespace

Result<std::shared_ptr<const ovp::CommandAuthority>> build_command_authority(
    std::string_view authority_json) {
  const json root = json::parse(authority_json.begin(), authority_json.end(), nullptr,
                                /*allow_exceptions=*/false);
  if (root.is_discarded()) return data_error("top level", "not valid JSON");
  try {
    return build_from(root);
  } catch (const json::exception& e) {
    // The walk checks every type before reading; this is a last guard.
    return data_error("top level", e.what());
  }
}

}  // namespace orvex
