// File: signin_tasks.h
// The blocking sign-in tasks behind the page commands: mint a record from an
// access token, adopt one from a ticket, sign out everywhere. Each runs on
// the blocking pool, writes exactly one log line and never logs a secret.
#pragma once

#include <string_view>

#include "platform/base/result.h"
#include "quelma/record.h"

namespace orvex::signin {

// Success with a boolean, or failure with the short text the page sees.
using TaskResult = ovp::Result<bool>;

// Lock, ticket, client session, new record. True, or "bad-token", "busy",
// "refused", "unavailable", "bad-reply", "no-vault".
TaskResult mint_task(const quelma::SigninContext& context, std::string_view access_token);

// Lock, client session, new record. True, or "bad-ticket" and the texts above.
TaskResult adopt_task(const quelma::SigninContext& context, std::string_view ticket);

// sign_out_everywhere: whether a record was removed, or the error's text.
TaskResult forget_task(const quelma::SigninContext& context);

}  // namespace orvex::signin
