// File: authority_config_test.cc
// The authority built from the embedded data: its resolved shape, the check's
// answers, and the parser's refusals. Origins come from the build settings so
// the cases hold for the release hosts and for the loopback test host alike.
#include "src/startup/authority_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvex/build_settings.h"
#include "orvex/config_data.h"
#include "platform/url/url.h"

namespace {

using nlohmann::json;
using ovp::CallOrigin;

// The order counts: the shape test compares these by index with the patterns of each grant.
const char* const kWindowPatterns[] = {"main", "orvex-battle-*", "private-*"};

// These 20 names and the 92 plugin commands counted further down add up to the 112 allowed
// commands. Adding a command means changing this list and that total together.
const char* const kOwnCommands[] = {
    "orvex_app_ready", "orvex_gate_open", "orvex_gate_show", "orvex_open_app_window",
    "orvex_open_window", "orvex_signin_forget", "orvex_signin_forget_here", "orvex_signin_mint",
    "orvex_signin_share", "orvex_signin_state", "orvex_update_begin", "orvex_update_chunk",
    "orvex_update_install", "orvex_window_ctl", "ruvo_devtools", "ruvo_private_window",
    "ruvo_set_options", "tts_available", "tts_speak", "tts_stop"};

// Built once and shared by the tests that only read it. If building fails, the failure is recorded
// in whichever test calls first and the stored pointer stays null, so callers assert on the
// pointer before using it.
std::shared_ptr<const ovp::CommandAuthority> embedded_authority() {
  static const auto authority = [] {
    auto built = orvex::build_command_authority(orvex::config::authority_json_text());
    EXPECT_TRUE(built) << (built ? "" : built.error().message);
    return built ? *built : nullptr;
  }();
  return authority;
}

// Gives an empty string when the base address doesn't parse, so callers build unusable addresses
// from it rather than dereferencing a missing result.
std::string platform_hostname() {
  auto url = ovp::Url::parse(orvex::build::kPlatformBase);
  return url ? url->hostname() : "";
}

// The platform host at a port other than the one it is served on.
std::string platform_at_other_port() {
  auto url = ovp::Url::parse(orvex::build::kPlatformBase);
  // One above the served port when the base names a port, otherwise 8443. A base on port 5000
  // gives 5001, so the result differs from the served port in either kind of build.
  const int other = url && url->port() ? *url->port() + 1 : 8443;
  return "https://" + platform_hostname() + ":" + std::to_string(other) + "/app/kvt";
}

std::string with_scheme(std::string_view url, std::string_view scheme) {
  return std::string(scheme) + std::string(url.substr(url.find(':')));
}

bool is_maker_subdomain(const std::string& host) {
  // The leading dot is part of the suffix, so a host that merely ends in the same letters doesn't
  // count. The size comparison also leaves out a host that is nothing but the suffix.
  const std::string suffix = std::string(".") + orvex::build::kMakerDomain;
  return host.size() > suffix.size() && host.ends_with(suffix);
}

// Checks the resolved result as a whole, so an added or lost manifest, command, window pattern or
// origin shows up here. The 11 manifests are the nine plugins, the core set that gathers their
// defaults, and the application's own.
TEST(AuthorityData, ResolvesToTheDocumentedShape) {
  auto authority = embedded_authority();
  ASSERT_TRUE(authority);
  const auto& data = authority->data();
  EXPECT_EQ(data.manifests.size(), 11u);
  EXPECT_TRUE(data.acl_covers_own_commands);
  EXPECT_TRUE(data.denied_commands.empty());
  EXPECT_TRUE(data.command_scopes.empty());
  EXPECT_TRUE(data.global_scopes.empty());
  ASSERT_EQ(data.allowed_commands.size(), 112u);

  // In the order of the grants: grant 0 is the local origin, and remotes[i - 1] belongs to grant
  // i. Reordering the remote list in the data breaks this test even when the same calls would be
  // admitted.
  const std::string remotes[] = {orvex::build::kPlatformBase, orvex::build::kOtherSiteOrigin,
                                 orvex::build::kMakerSubdomainsPattern};
  std::map<std::string, int> per_plugin;
  for (const auto& [key, grants] : data.allowed_commands) {
    SCOPED_TRACE(key);
    // Cuts out the name between "plugin:", which is 7 characters, and the bar. In
    // "plugin:window|title" the bar is at 13, so 13 - 7 = 6 characters give "window".
    if (key.starts_with("plugin:")) per_plugin[key.substr(7, key.find('|') - 7)]++;
    // One local grant and three remote ones for every command. This is an ASSERT because the code
    // below indexes into the list.
    ASSERT_EQ(grants.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<ovp::LocalOrigin>(grants[0].origin));
    for (size_t i = 0; i < grants.size(); ++i) {
      const auto& g = grants[i];
      EXPECT_FALSE(g.scope_id);
      EXPECT_TRUE(g.webview_patterns.empty());
      ASSERT_EQ(g.window_patterns.size(), 3u);
      for (size_t w = 0; w < 3; ++w) EXPECT_EQ(g.window_patterns[w].source(), kWindowPatterns[w]);
      if (i == 0) continue;
      const auto* remote = std::get_if<ovp::RemoteOrigin>(&g.origin);
      ASSERT_NE(remote, nullptr);
      EXPECT_EQ(remote->source, remotes[i - 1]);
      ASSERT_TRUE(remote->pattern);
      EXPECT_EQ(remote->pattern->source(), remotes[i - 1]);
    }
  }
  // Together with the total and the plugin counts this is exhaustive: 112 - 92 leaves room for
  // exactly these 20, so an own command that is missing from the list would upset one of the
  // checks.
  for (const char* own : kOwnCommands) EXPECT_TRUE(data.allowed_commands.contains(own)) << own;
  const std::map<std::string, int> expected_plugins = {
      {"app", 8}, {"event", 4}, {"image", 5}, {"menu", 22}, {"path", 8},
      {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28}};
  EXPECT_EQ(per_plugin, expected_plugins);
}

// Each permission carries a single command, and its identifier can be worked out from that
// command. The command internal_toggle_maximize, when allowed, must sit under
// "allow-internal-toggle-maximize". Code or data that names a permission can rely on this rule.
TEST(AuthorityData, PermissionsFollowTheNamingRule) {
  auto authority = embedded_authority();
  ASSERT_TRUE(authority);
  for (const auto& [manifest_key, manifest] : authority->data().manifests) {
    for (const auto& [id, p] : manifest.permissions) {
      SCOPED_TRACE(manifest_key + " " + id);
      EXPECT_EQ(p.identifier, id);
      // Exactly one command on exactly one side. It also guards the next lines, which read element
      // 0 of the side that isn't empty.
      ASSERT_EQ(p.allowed_commands.size() + p.denied_commands.size(), 1u);
      const bool allow = !p.allowed_commands.empty();
      std::string command = allow ? p.allowed_commands[0] : p.denied_commands[0];
      std::replace(command.begin(), command.end(), '_', '-');
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + command);
    }
    if (manifest.default_set) {
      EXPECT_EQ(manifest.default_set->identifier, "default");
      EXPECT_TRUE(manifest.default_set->description.empty());
    }
  }
  const auto& app = authority->data().manifests.at("__app-acl__");
  // 40 is room for an allow and a deny permission for each of the 20 own commands. There is no
  // default set here, which a refusal case further down depends on.
  EXPECT_EQ(app.permissions.size(), 40u);
  EXPECT_FALSE(app.default_set);
  const auto& core = authority->data().manifests.at("core");
  ASSERT_TRUE(core.default_set);
  // The order is compared too, as these are vectors. Each entry refers to another manifest's
  // default set, so resolving this one takes a second level of lookups.
  EXPECT_EQ(core.default_set->permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
}

// One question to the authority and the answer it must give. The origin holds a local flag and an
// address, and in the table the address is left empty for local calls.
struct CheckCase {
  const char* name;
  std::string key;
  std::string window;
  CallOrigin origin;
  bool expected;
};

// Goes through the window label, the command key and the origin, mostly changing one of them at a
// time from a call that is admitted, so a wrong answer points to the part that decided it. Labels
// and keys are matched exactly, including case and blanks.
TEST(AuthorityCheck, AnswersTable) {
  auto authority = embedded_authority();
  ASSERT_TRUE(authority);
  const CallOrigin local{true, ""};
  const std::string panel = orvex::build::kBuiltinPanelUrl;
  const std::string host = platform_hostname();
  const std::string maker = orvex::build::kMakerDomain;
  // The key with a NUL is built with an explicit length of 17, the 16 characters of the name plus
  // the NUL. Without the length the string would end at the NUL and equal the valid key. In the
  // window patterns the star may match nothing, so "orvex-battle-" is admitted while
  // "orvex-battle" is not. The maker pattern admits several labels in front of the domain but
  // neither the bare domain nor another port.
  const CheckCase cases[] = {
      {"own command, local main", "orvex_window_ctl", "main", local, true},
      {"own command, local orvex-game", "orvex_window_ctl", "orvex-game", local, false},
      {"label exactly orvex-battle-", "orvex_window_ctl", "orvex-battle-", local, true},
      {"orvex-battle- and more", "tts_speak", "orvex-battle-42", local, true},
      {"private- and more", "tts_speak", "private-x", local, true},
      {"capital Main", "orvex_window_ctl", "Main", local, false},
      {"main appended", "orvex_window_ctl", "main2", local, false},
      {"orvex-battle without dash", "orvex_window_ctl", "orvex-battle", local, false},
      {"empty window label", "orvex_window_ctl", "", local, false},
      {"plugin getter", "plugin:window|title", "main", local, true},
      {"plugin setter", "plugin:window|set_title", "main", local, false},
      {"plugin close", "plugin:window|close", "main", local, false},
      {"internal maximize toggle", "plugin:window|internal_toggle_maximize", "main", local, true},
      {"reserved name without handler", "ruvo_devtools", "main", local, true},
      {"unknown key", "orvex_not_a_command", "main", local, false},
      {"empty key", "", "main", local, false},
      {"key in other case", "ORVEX_WINDOW_CTL", "main", local, false},
      {"key with a blank", " orvex_window_ctl", "main", local, false},
      {"key with NUL", std::string("orvex_window_ctl\0", 17), "main", local, false},
      {"plugin key without prefix", "window|title", "main", local, false},
      {"unregistered plugin", "plugin:shell|execute", "main", local, false},
      {"deny permission name as key", "deny-orvex-window-ctl", "main", local, false},
      {"panel page", "orvex_window_ctl", "main", {false, panel}, true},
      {"platform root, any path", "orvex_signin_state", "main", {false, std::string(orvex::build::kPlatformBase) + "/x/y?z#w"}, true},
      {"platform origin as the channel gives it", "orvex_window_ctl", "main", {false, std::string(orvex::build::kPlatformBase) + "/"}, true},
      {"platform origin without the slash", "orvex_window_ctl", "main", {false, orvex::build::kPlatformBase}, true},
      {"platform origin from orvex-game", "orvex_window_ctl", "orvex-game", {false, std::string(orvex::build::kPlatformBase) + "/"}, false},
      {"other site origin", "plugin:window|title", "orvex-battle-1", {false, std::string(orvex::build::kOtherSiteOrigin) + "/"}, true},
      {"maker subdomain origin with a port", "tts_speak", "main", {false, "https://x." + maker + ":8443/"}, false},
      {"deep maker subdomain origin", "tts_speak", "main", {false, "https://a.b-c.x." + maker + "/"}, true},
      {"panel from orvex-game", "orvex_window_ctl", "orvex-game", {false, panel}, false},
      {"panel over http", "orvex_window_ctl", "main", {false, with_scheme(panel, "http")}, false},
      {"platform at another port", "orvex_window_ctl", "main", {false, platform_at_other_port()}, false},
      {"platform host with trailing dot", "orvex_window_ctl", "main", {false, "https://" + host + "./"}, false},
      {"look-alike host", "orvex_window_ctl", "main", {false, "https://" + host + ".evil.com/"}, false},
      {"userinfo pointing elsewhere", "orvex_window_ctl", "main", {false, "https://" + host + "@evil.com/"}, false},
      {"other site", "tts_speak", "main", {false, std::string(orvex::build::kOtherSiteOrigin) + "/p"}, true},
      {"other site over http", "tts_speak", "main", {false, with_scheme(orvex::build::kOtherSiteOrigin, "http")}, false},
      {"maker subdomain", "tts_speak", "private-1", {false, "https://x." + maker + "/"}, true},
      {"bare maker domain", "tts_speak", "main", {false, "https://" + maker + "/"}, false},
      {"maker domain look-alike", "tts_speak", "main", {false, "https://evil" + maker + "/"}, false},
      {"unrelated host", "tts_speak", "main", {false, "https://example.com/"}, false},
      {"remote page without address", "tts_speak", "main", {false, ""}, false},
      {"remote page with garbage address", "tts_speak", "main", {false, "::::"}, false},
      {"remote page claiming a local address", "tts_speak", "main", {false, "ovp://localhost/index.html"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.key + " from \"" + c.window + "\" " +
                 (c.origin.local ? "local" : c.origin.url));
    // The webview label is never what admits a call: these grants have no
    // webview patterns.
    EXPECT_EQ(authority->check(c.key, "main", c.window, c.origin), c.expected);
    // The two calls must agree on every row. A refusal is an empty optional here, not a list
    // without entries.
    EXPECT_EQ(authority->matching_grants(c.key, "main", c.window, c.origin).has_value(), c.expected);
  }
}

// The result holds pointers, so the comparison is by address: the grants returned must be the very
// objects stored in the authority, in the order of its list. The pointers stay valid because the
// authority is shared and lives as long as the program.
TEST(AuthorityCheck, MatchingGrantsInListOrder) {
  auto authority = embedded_authority();
  ASSERT_TRUE(authority);
  const auto& grants = authority->data().allowed_commands.at("orvex_window_ctl");
  auto local = authority->matching_grants("orvex_window_ctl", "main", "main", {true, ""});
  ASSERT_TRUE(local);
  EXPECT_EQ(*local, (std::vector<const ovp::CommandGrant*>{&grants[0]}));

  // The platform host is also a subdomain of the maker's domain in release
  // builds, and then the fourth grant matches too.
  std::vector<const ovp::CommandGrant*> expected{&grants[1]};
  if (is_maker_subdomain(platform_hostname())) expected.push_back(&grants[3]);
  auto remote = authority->matching_grants("orvex_window_ctl", "main", "main",
                                           {false, orvex::build::kBuiltinPanelUrl});
  ASSERT_TRUE(remote);
  EXPECT_EQ(*remote, expected);
}

// The embedded data, changed by `edit`, built again.
ovp::Result<std::shared_ptr<const ovp::CommandAuthority>> build_edited(
    const std::function<void(json&)>& edit) {
  // Parses the text anew on every call, so an edit made by one case can't reach the next. The edit
  // works on parsed JSON, which is why input that isn't JSON has to be passed to the builder
  // directly.
  json data = json::parse(orvex::config::authority_json_text());
  edit(data);
  return orvex::build_command_authority(data.dump());
}

// The deny permissions are added next to the allow permissions already in the data, so
// orvex_window_ctl is both allowed and denied. Denial wins for local and remote callers, and other
// commands such as tts_speak go on working.
TEST(AuthorityCheck, DeniedCommandsComeFirst) {
  auto built = build_edited([](json& d) {
    // A name without a manifest prefix is looked up in the application's own manifest. The next
    // line uses the prefixed form to reach a plugin's.
    d["capability"]["permissions"].push_back("deny-orvex-window-ctl");
    d["capability"]["permissions"].push_back("core:window:deny-set-title");
  });
  ASSERT_TRUE(built) << built.error().message;
  const auto& authority = **built;
  EXPECT_EQ(authority.data().denied_commands.size(), 2u);
  EXPECT_FALSE(authority.check("orvex_window_ctl", "main", "main", {true, ""}));
  EXPECT_FALSE(authority.check("orvex_window_ctl", "main", "main", {false, orvex::build::kBuiltinPanelUrl}));
  EXPECT_FALSE(authority.check("plugin:window|set_title", "main", "main", {true, ""}));
  EXPECT_TRUE(authority.check("tts_speak", "main", "main", {true, ""}));
}

// With the flag off, a local page may call any own command from any window, even a name that no
// manifest knows. The other two limits stay: plugin commands still need a grant, and remote pages
// are still checked for own commands. Here both are refused because no window pattern matches
// "orvex-game".
TEST(AuthorityCheck, OwnCommandsOutsideTheAclWhenTheFlagIsOff) {
  auto built = build_edited([](json& d) { d["acl_covers_own_commands"] = false; });
  ASSERT_TRUE(built) << built.error().message;
  const auto& authority = **built;
  EXPECT_TRUE(authority.check("orvex_window_ctl", "w", "orvex-game", {true, ""}));
  EXPECT_TRUE(authority.check("anything_own", "w", "orvex-game", {true, ""}));
  EXPECT_FALSE(authority.check("plugin:window|title", "w", "orvex-game", {true, ""}));
  EXPECT_FALSE(authority.check("orvex_window_ctl", "w", "orvex-game", {false, orvex::build::kBuiltinPanelUrl}));
}

TEST(AuthorityCheck, WebviewPatternsAreTriedBeforeWindowPatterns) {
  auto built = build_edited([](json& d) {
    // With the window list emptied, only the webview label can admit a call. The first check
    // passes on "inner-1" although its window matches nothing, and the second fails although
    // "main" was an admitted window before the edit.
    d["capability"]["windows"] = json::array();
    d["capability"]["webviews"] = json::array({"inner-*"});
  });
  ASSERT_TRUE(built) << built.error().message;
  EXPECT_TRUE((*built)->check("tts_stop", "inner-1", "orvex-game", {true, ""}));
  EXPECT_FALSE((*built)->check("tts_stop", "main", "main", {true, ""}));
}

// A single edit that makes the data invalid, with a part of the message it must produce. Matching
// a part leaves the rest of the wording free to change.
struct RefusalCase {
  const char* name;
  std::function<void(json&)> edit;
  const char* message_part;
};

// Each row starts from valid data and breaks one thing, so the message can be traced to that edit.
// The quoted names in the unknown permission rows are the resolved ones: "allow-nope" is reported
// as "__app-acl__:allow-nope", which shows where the lookup went.
TEST(AuthorityConfig, RefusesMalformedData) {
  const RefusalCase cases[] = {
      {"top level not an object", [](json& d) { d = json::array(); }, "expected an object"},
      {"missing capability", [](json& d) { d.erase("capability"); }, "missing field \"capability\""},
      {"missing manifests", [](json& d) { d.erase("manifests"); }, "missing field \"manifests\""},
      {"flag of the wrong type", [](json& d) { d["acl_covers_own_commands"] = 1; }, "expected true or false"},
      {"unknown top-level field", [](json& d) { d["extra"] = 1; }, "unknown field \"extra\""},
      {"unknown permission", [](json& d) { d["capability"]["permissions"].push_back("allow-nope"); },
       "unknown permission \"__app-acl__:allow-nope\""},
      {"unknown manifest", [](json& d) { d["capability"]["permissions"].push_back("core:nope:default"); },
       "unknown permission \"core:nope:default\""},
      {"unknown plugin permission",
       [](json& d) { d["capability"]["permissions"].push_back("core:window:allow-nope"); },
       "unknown permission \"core:window:allow-nope\""},
      {"default set naming a missing permission",
       [](json& d) { d["manifests"]["core:event"]["default"].push_back("allow-nope"); },
       "unknown permission \"core:event:allow-nope\""},
      {"manifest without default set",
       [](json& d) { d["capability"]["permissions"].push_back("__app-acl__:default"); }, "no default set"},
      {"default sets in a cycle",
       [](json& d) {
         // The two sets refer to each other, a to b and b back to a. Adding a:default to the
         // capability makes resolving enter the loop, which has to end in an error rather than in
         // endless recursion.
         d["manifests"]["a"] = {{"default", {"b:default"}}};
         d["manifests"]["b"] = {{"default", {"a:default"}}};
         d["capability"]["permissions"].push_back("a:default");
       },
       "refer to each other"},
      {"permission with neither allow nor deny",
       [](json& d) { d["manifests"]["__app-acl__"]["permissions"]["allow-tts-stop"] = json::object(); },
       "needs \"allow\" or \"deny\""},
      {"permission commands not texts",
       [](json& d) { d["manifests"]["__app-acl__"]["permissions"]["allow-tts-stop"]["allow"] = {1}; },
       "non-empty texts"},
      {"empty command name",
       [](json& d) { d["manifests"]["__app-acl__"]["permissions"]["allow-tts-stop"]["allow"] = {""}; },
       "non-empty texts"},
      {"permission identifier with a colon",
       [](json& d) { d["manifests"]["core:app"]["permissions"]["x:y"] = {{"allow", {"x"}}}; },
       "invalid permission identifier"},
      {"unknown permission field",
       [](json& d) { d["manifests"]["core:app"]["permissions"]["allow-name"]["scope"] = 1; },
       "unknown field \"scope\""},
      {"missing windows", [](json& d) { d["capability"].erase("windows"); }, "missing field \"windows\""},
      {"windows not a list", [](json& d) { d["capability"]["windows"] = "main"; }, "expected a list"},
      {"no patterns at all", [](json& d) { d["capability"]["windows"] = json::array(); },
       "no window or webview patterns"},
      {"bad window pattern", [](json& d) { d["capability"]["windows"].push_back("main["); }, "unclosed"},
      {"bad remote pattern", [](json& d) { d["capability"]["remote"].push_back("app.orvex.ir"); },
       "invalid URL pattern"},
      {"unknown placeholder", [](json& d) { d["capability"]["remote"].push_back("${NOPE}"); },
       "unknown placeholder \"${NOPE}\""},
      {"unclosed placeholder", [](json& d) { d["capability"]["remote"].push_back("${PLATFORM_BASE"); },
       "unclosed placeholder"},
      {"no origin", [](json& d) {
         // Both have to go. With only the remote list emptied, the local origin would still be
         // there and the data would be accepted.
         d["capability"]["local"] = false;
         d["capability"]["remote"] = json::array();
       }, "no local or remote origin"},
      {"local of the wrong type", [](json& d) { d["capability"]["local"] = "yes"; }, "expected true or false"},
      {"missing permissions", [](json& d) { d["capability"].erase("permissions"); },
       "missing field \"permissions\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto built = build_edited(c.edit);
    // An unexpected success ends the test here, since there would be no error to read in the next
    // line.
    ASSERT_FALSE(built);
    EXPECT_NE(built.error().message.find(c.message_part), std::string::npos) << built.error().message;
  }
  // These go straight to the builder because build_edited parses and writes JSON itself and
  // couldn't pass on broken text. The empty string is included, so no input counts as malformed
  // rather than as an empty configuration.
  for (const char* text : {"", "{", "not json", "{\"manifests\": }"}) {
    SCOPED_TRACE(text);
    auto built = orvex::build_command_authority(text);
    ASSERT_FALSE(built);
    EXPECT_NE(built.error().message.find("not valid JSON"), std::string::npos);
  }
}

TEST(AuthorityConfig, PlaceholdersTakeTheBuildValues) {
  auto built = build_edited([](json& d) {
    // Replaces the whole remote list, so each command ends up with two grants: local at 0 and this
    // one at 1, which is the index read below.
    d["capability"]["remote"] = json::array({"${PLATFORM_BASE}/app/*"});
  });
  ASSERT_TRUE(built) << built.error().message;
  const auto& grant = (*built)->data().allowed_commands.at("tts_stop").at(1);
  // The stored source is the expanded text, not the placeholder, so the comparison uses the
  // build's own base address.
  EXPECT_EQ(std::get<ovp::RemoteOrigin>(grant.origin).source,
            std::string(orvex::build::kPlatformBase) + "/app/*");
  EXPECT_TRUE((*built)->check("tts_stop", "main", "main", {false, orvex::build::kBuiltinPanelUrl}));
  // Same host as the pattern but a path outside /app/, so the refusal comes from the path part.
  // The patterns in the embedded data admit any path on the platform host and couldn't show this.
  EXPECT_FALSE((*built)->check("tts_stop", "main", "main",
                               {false, std::string(orvex::build::kPlatformBase) + "/other"}));
}

}  // namespace
