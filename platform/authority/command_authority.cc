// File: command_authority.cc
// The check: denied grants first, then allowed grants, each matched on the
// call's origin and on the webview or window label.
#include "platform/authority/command_authority.h"

#include <mutex>

#include "platform/url/url.h"

namespace ovp {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// The call's page address, parsed once per check.
struct ParsedCall {
  bool local = false;
  bool parsed = false;
  UrlPattern::ComponentStorage storage;
  UrlPattern::Components components;
};

bool origin_matches(const GrantOrigin& origin, const ParsedCall& call) {
  if (std::holds_alternative<LocalOrigin>(origin)) return call.local;
  if (call.local || !call.parsed) return false;
  const auto& remote = std::get<RemoteOrigin>(origin);
  return remote.pattern && remote.pattern->matches(call.components);
}

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  for (const auto& p : patterns) {
    if (p.matches(label)) return true;
  }
  return false;
}

bool grant_matches(const CommandGrant& grant, const ParsedCall& call, std::string_view webview_label,
                   std::string_view window_label) {
  if (!origin_matches(grant.origin, call)) return false;
  return any_matches(grant.webview_patterns, webview_label) ||
         any_matches(grant.window_patterns, window_label);
}

}  // namespace

template <class Visit>
bool CommandAuthority::run_check(std::string_view key, std::string_view webview_label,
                                 std::string_view window_label, const CallOrigin& origin,
                                 Visit&& visit) const {
  ParsedCall call;
  call.local = origin.local;
  std::optional<Url> url;
  if (!origin.local) {
    // Read before the lock is taken. The channel hands over the browser's
    // origin, which is read as it stands; any other address is parsed, and
    // one that does not parse matches no remote grant.
    call.parsed = UrlPattern::origin_components(origin.url, call.components);
    if (!call.parsed) {
      if (auto parsed = Url::parse(origin.url)) {
        url.emplace(std::move(*parsed));
        call.components = UrlPattern::components_of(*url, call.storage);
        call.parsed = true;
      }
    }
  }

  std::shared_lock lock(mutex_);
  if (!data_.acl_covers_own_commands && origin.local && !key.starts_with(kPluginPrefix)) {
    return true;
  }
  if (auto denied = data_.denied_commands.find(key); denied != data_.denied_commands.end()) {
    for (const auto& grant : denied->second) {
      if (origin_matches(grant.origin, call)) return false;
    }
  }
  auto allowed = data_.allowed_commands.find(key);
  if (allowed == data_.allowed_commands.end()) return false;
  bool admitted = false;
  for (const auto& grant : allowed->second) {
    if (grant_matches(grant, call, webview_label, window_label)) {
      admitted = true;
      if (!visit(grant)) break;
    }
  }
  return admitted;
}

bool CommandAuthority::check(std::string_view key, std::string_view webview_label,
                             std::string_view window_label, const CallOrigin& origin) const {
  // One admitting grant settles it.
  return run_check(key, webview_label, window_label, origin,
                   [](const CommandGrant&) { return false; });
}

std::optional<std::vector<const CommandGrant*>> CommandAuthority::matching_grants(
    std::string_view key, std::string_view webview_label, std::string_view window_label,
    const CallOrigin& origin) const {
  std::vector<const CommandGrant*> grants;
  const bool admitted = run_check(key, webview_label, window_label, origin, [&](const CommandGrant& g) {
    grants.push_back(&g);
    return true;
  });
  if (!admitted) return std::nullopt;
  return grants;
}

}  // namespace ovp
