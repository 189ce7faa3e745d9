// File: command_authority.h
// The window shell's access-control data: which windows and which page
// origins may call which command keys. Built once (patterns compiled then);
// a check compiles nothing.
//
// Command keys: "plugin:<plugin>|<command>" for the shell's plugins, the bare
// name for the application's own commands. Every map is ordered by key bytes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/authority/glob.h"
#include "platform/authority/url_pattern.h"

namespace ovp {

// Where a call comes from, as the channel established it from the browser.
struct CallOrigin {
  bool local = false;   // served by the shell's own local origin
  std::string url;      // remote pages: the page's address (or origin + "/")
};

// One permission of a manifest: the commands it allows or denies.
struct Permission {
  std::string identifier;  // equal to its key in the manifest
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
};

// A named list of permission references.
struct PermissionSet {
  std::string identifier;
  std::string description;
  // Permissions of the same manifest, or "<manifest key>:default".
  std::vector<std::string> permissions;
};
using DefaultPermissionSet = PermissionSet;

struct PermissionManifest {
  std::optional<DefaultPermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
  std::optional<nlohmann::json> global_scope_schema;
};

struct LocalOrigin {
  bool operator==(const LocalOrigin&) const = default;
};
struct RemoteOrigin {
  std::string source;                        // the pattern text
  std::shared_ptr<const UrlPattern> pattern;  // shared: grants copy without recompiling
};
using GrantOrigin = std::variant<LocalOrigin, RemoteOrigin>;

// One way a command may be reached.
struct CommandGrant {
  std::optional<uint64_t> scope_id;
  std::vector<GlobPattern> window_patterns;
  std::vector<GlobPattern> webview_patterns;
  GrantOrigin origin;
};

using CommandGrants = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

// Scope values attached to commands; this program has none.
struct ResolvedScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct AuthorityData {
  std::map<std::string, PermissionManifest> manifests;
  CommandGrants allowed_commands;
  CommandGrants denied_commands;
  std::map<uint64_t, ResolvedScope> command_scopes;
  std::map<std::string, ResolvedScope> global_scopes;
  bool acl_covers_own_commands = true;
};

class CommandAuthority {
 public:
  CommandAuthority() = default;
  explicit CommandAuthority(AuthorityData data) : data_(std::move(data)) {}
  CommandAuthority(const CommandAuthority&) = delete;
  CommandAuthority& operator=(const CommandAuthority&) = delete;

  // True when some grant of `key` admits the call (the denied map is checked
  // first). Thread-safe; takes the authority's lock for the lookups only.
  bool check(std::string_view key, std::string_view webview_label,
             std::string_view window_label, const CallOrigin& origin) const;

  // The grants of `key` that admit the call, in list order; nothing when the
  // call is refused. Admitted without a grant (an empty list) only for an own
  // command from a local page while acl_covers_own_commands is off.
  std::optional<std::vector<const CommandGrant*>> matching_grants(
      std::string_view key, std::string_view webview_label, std::string_view window_label,
      const CallOrigin& origin) const;

  // Read-only views for the shell and for tests; the data never changes
  // after construction.
  const AuthorityData& data() const { return data_; }

 private:
  template <class Visit>
  bool run_check(std::string_view key, std::string_view webview_label,
                 std::string_view window_label, const CallOrigin& origin, Visit&& visit) const;

  mutable std::shared_mutex mutex_;
  AuthorityData data_;
};

}  // namespace ovp
