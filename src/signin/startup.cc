// File: startup.cc
// The shared-sign-in switch and the start-up hand-off decision: a stored
// shared record becomes a one-time session hand-off into the panel, or the
// start address opens with one log line saying why not.
#include "src/signin/startup.h"

#include <cstdlib>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/base/expected.h"
#include "platform/text/unicode.h"
#include "quelma/net.h"
#include "quelma/record.h"
#include "quelma/signin_dir.h"
#include "quelma/url.h"
#include "src/signin/log.h"
#include "src/signin/startup_internal.h"

namespace orvex::signin {
namespace {

std::atomic<int64_t> g_last_seen_signed_out_at{0};

using Decision = ovp::Expected<std::string, OwnSigninReason>;

Decision reason(OwnSigninReason r) { return ovp::unexpected(r); }

OwnSigninReason reason_for(quelma::NetError error) {
  return error == quelma::NetError::kRefused ? OwnSigninReason::kRefused
                                             : OwnSigninReason::kOffline;
}

// Steps under the device lock: load, rotate, store, ticket, address.
Decision hand_off_under_lock(const quelma::SigninContext& context, const std::string& start_address) {
  auto loaded = quelma::load_shared_record(context);
  if (!loaded) return reason(OwnSigninReason::kNoVault);
  if (!loaded->has_value()) return reason(OwnSigninReason::kNoRecord);
  const quelma::SharedRecord& stored = **loaded;

  auto refreshed = quelma::refresh_session(*context.client, stored.refresh_token);
  if (!refreshed) {
    if (refreshed.error() == quelma::NetError::kRefused) (void)quelma::delete_shared_record(context);
    return reason(reason_for(refreshed.error()));
  }

  // The rotated token is stored before the ticket is asked for: the old one
  // is already spent on the platform.
  auto rotated = quelma::new_shared_record(stored.user_id, refreshed->refresh_token);
  if (!rotated) return reason(OwnSigninReason::kNoVault);
  if (!quelma::write_shared_record(context, quelma::shared_record_to_json(*rotated))) {
    return reason(OwnSigninReason::kNoVault);
  }

  auto ticket = quelma::mint_ticket(*context.client, refreshed->token);
  if (!ticket) {
    if (ticket.error() == quelma::NetError::kRefused) (void)quelma::delete_shared_record(context);
    return reason(reason_for(ticket.error()));
  }
  return quelma::session_url(*ticket, quelma::normalize_next(start_address));
}

}  // namespace

std::string_view own_signin_reason_text(OwnSigninReason r) {
  switch (r) {
    case OwnSigninReason::kNoRecord: return "no-record";
    case OwnSigninReason::kRefused: return "refused";
    case OwnSigninReason::kOffline: return "offline";
    case OwnSigninReason::kBusy: return "busy";
    case OwnSigninReason::kNoVault: return "no-vault";
  }
  return "no-record";
}

std::atomic<int64_t>& last_seen_signed_out_at() { return g_last_seen_signed_out_at; }

bool shared_signin_enabled() {
  const char* raw = std::getenv("ORVEX_SHARED_SIGNIN");
  if (raw == nullptr) return true;
  std::string_view value(raw);
  if (!ovp::unicode::is_valid_utf8(value)) return true;
  return ovp::unicode::trim_white_space(value) != "0";
}

std::string shared_signin_start_with(const std::string& start_address,
                                     const SigninContextFactory& factory) {
  if (!shared_signin_enabled()) {
    signin_log("start: off");
    return start_address;
  }

  const quelma::SigninContext context = factory(quelma::signin_dir());

  // A sign-out from before this start counts as seen, whatever follows.
  last_seen_signed_out_at().exchange(quelma::read_signed_out_at(context.dir));

  auto locked = quelma::acquire_device_lock(context.dir, context.lock_wait);
  Decision decision = reason(OwnSigninReason::kBusy);
  if (auto* lock = std::get_if<quelma::DeviceLock>(&locked)) {
    decision = hand_off_under_lock(context, start_address);
    quelma::release_device_lock(*lock);
  }

  if (decision) {
    signin_log("start: shared session \xE2\x86\x92 ticket hand-off");
    return std::move(decision).value();
  }
  signin_log("start: own sign-in (" + std::string(own_signin_reason_text(decision.error())) + ")");
  return start_address;
}

std::string shared_signin_start(const std::string& start_address) {
  return shared_signin_start_with(start_address, default_signin_context_factory());
}

}  // namespace orvex::signin
