// File: authority_config.h
// Builds the command authority from its data (config/authority.json): the
// permission manifests, and the one capability resolved into command grants.
#pragma once

#include <memory>
#include <string_view>

#include "platform/authority/command_authority.h"
#include "platform/base/result.h"

namespace orvex {

// Parses `authority_json` and resolves its capability: every permission it
// lists (a manifest's default set expands to its entries, in order) gives
// its commands one grant per origin, local first, then the remote origins in
// the order listed, each with the capability's window and webview patterns.
// "${PLATFORM_BASE}", "${OTHER_SITE_ORIGIN}" and "${MAKER_SUBDOMAINS_PATTERN}"
// in remote origins stand for this build's values.
//
// Fails with a display text for malformed JSON, a missing or mistyped field,
// an unknown field, a reference to an unknown permission or manifest, a cycle
// of default sets, an unknown placeholder, or a pattern that does not compile.
ovp::Result<std::shared_ptr<const ovp::CommandAuthority>> build_command_authority(
    std::string_view authority_json);

}  // namespace orvex
