// File: sign_out.cc
// Sign-out everywhere: platform logout, record deletion and a raised stamp,
// all under the device lock; and the texts of SigninError.
#include "quelma/sign_out.h"

#include "quelma/net.h"
#include "quelma/signin_dir.h"

namespace quelma {

std::string SigninError::text() const {
  switch (kind) {
    case Kind::kBusy: return "busy";
    case Kind::kRefused: return "refused";
    case Kind::kNoVault: return "no-vault";
    case Kind::kOther: return other;
  }
  return other;
}

ovp::Expected<bool, SigninError> sign_out_everywhere(const SigninContext& context) {
  auto acquired = acquire_device_lock(context.dir, context.lock_wait);
  if (!std::holds_alternative<DeviceLock>(acquired)) return ovp::unexpected(SigninError::busy());
  // Released on every path below when `lock` goes.
  const DeviceLock lock = std::move(std::get<DeviceLock>(acquired));

  auto loaded = load_shared_record(context);
  if (!loaded) return ovp::unexpected(SigninError::no_vault());
  const bool had_record = loaded->has_value();
  if (had_record && context.client) {
    // The platform's answer does not matter: the local sign-out goes on.
    logout_everywhere(*context.client, (*loaded)->refresh_token);
  }

  if (!delete_shared_record(context)) return ovp::unexpected(SigninError::no_vault());
  raise_signed_out_at(context.dir);
  return had_record;
}

}  // namespace quelma
