// File: sign_out.h
// Sign-out everywhere, and SigninError, the sign-in failure vocabulary.
#pragma once

#include <string>

#include "platform/base/expected.h"
#include "quelma/record.h"

namespace quelma {

struct SigninError {
  enum class Kind { kBusy, kRefused, kNoVault, kOther };
  Kind kind;
  std::string other;  // kOther: "bad-token", "bad-ticket", "unavailable", "bad-reply"

  static SigninError busy() { return {Kind::kBusy, {}}; }
  static SigninError refused() { return {Kind::kRefused, {}}; }
  static SigninError no_vault() { return {Kind::kNoVault, {}}; }
  static SigninError of(std::string text) { return {Kind::kOther, std::move(text)}; }
  // "busy", "refused", "no-vault", or the carried text.
  std::string text() const;
};

// Logs out on the platform, deletes the record and raises the stamp, under
// the device lock. Gives whether a valid record existed.
ovp::Expected<bool, SigninError> sign_out_everywhere(const SigninContext& context);

}  // namespace quelma
