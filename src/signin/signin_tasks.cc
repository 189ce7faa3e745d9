// File: signin_tasks.cc
// The blocking work of the mint, share and forget commands. Changes to the
// shared record happen under the device lock, and the new record is written
// last, so a failure leaves the stored record as it was.
#include "src/signin/signin_tasks.h"

#include <optional>
#include <string>
#include <variant>

#include "platform/text/unicode.h"
#include "quelma/net.h"
#include "quelma/sign_out.h"
#include "quelma/signin_dir.h"
#include "src/signin/log.h"

namespace orvex::signin {
namespace {

using quelma::SigninError;
using Failure = std::optional<SigninError>;

SigninError signin_error_for(quelma::NetError error) {
  switch (error) {
    case quelma::NetError::kRefused: return SigninError::refused();
    case quelma::NetError::kUnavailable: return SigninError::of("unavailable");
    case quelma::NetError::kBadReply: return SigninError::of("bad-reply");
  }
  return SigninError::of("bad-reply");
}

// Nothing but white space (or nothing at all). The trimmed text serves only
// this test; the platform gets the token as the page sent it.
bool is_blank(std::string_view text) {
  if (!ovp::unicode::is_valid_utf8(text)) return false;
  return ovp::unicode::trim_white_space(text).empty();
}

Failure store_session(const quelma::SigninContext& context, const quelma::ClientSession& session) {
  auto record = quelma::new_shared_record(session.user_id, session.refresh_token);
  if (!record) return SigninError::no_vault();
  if (!quelma::write_shared_record(context, quelma::shared_record_to_json(*record))) {
    return SigninError::no_vault();
  }
  return std::nullopt;
}

Failure adopt_under_lock(const quelma::SigninContext& context, std::string_view ticket) {
  auto session = quelma::fetch_client_session(*context.client, ticket);
  if (!session) return signin_error_for(session.error());
  return store_session(context, *session);
}

Failure mint_under_lock(const quelma::SigninContext& context, std::string_view access_token) {
  auto ticket = quelma::mint_ticket(*context.client, access_token);
  if (!ticket) return signin_error_for(ticket.error());
  return adopt_under_lock(context, *ticket);
}

// The shared frame of mint and adopt: the blank test, the lock around
// `work`, the one log line and the result.
template <class Work>
TaskResult record_task(const quelma::SigninContext& context, std::string_view secret,
                       std::string_view log_name, std::string_view blank_text, Work work) {
  Failure failure;
  if (is_blank(secret)) {
    failure = SigninError::of(std::string(blank_text));
  } else {
    auto locked = quelma::acquire_device_lock(context.dir, context.lock_wait);
    if (auto* lock = std::get_if<quelma::DeviceLock>(&locked)) {
      failure = work(context, secret);
      quelma::release_device_lock(*lock);
    } else {
      failure = SigninError::busy();
    }
  }
  const std::string prefix = std::string(log_name) + ": ";
  if (!failure) {
    signin_log(prefix + "shared record written");
    return true;
  }
  std::string text = failure->text();
  signin_log(prefix + text);
  return ovp::Error{std::move(text)};
}

}  // namespace

TaskResult mint_task(const quelma::SigninContext& context, std::string_view access_token) {
  return record_task(context, access_token, "mint", "bad-token", mint_under_lock);
}

TaskResult adopt_task(const quelma::SigninContext& context, std::string_view ticket) {
  return record_task(context, ticket, "adopt", "bad-ticket", adopt_under_lock);
}

TaskResult forget_task(const quelma::SigninContext& context) {
  auto removed = quelma::sign_out_everywhere(context);
  if (!removed) {
    std::string text = removed.error().text();
    signin_log("forget: " + text);
    return ovp::Error{std::move(text)};
  }
  signin_log(*removed ? "forget: record removed" : "forget: no record");
  return *removed;
}

}  // namespace orvex::signin
