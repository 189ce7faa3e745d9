// File: credential_store.h
// A per-user secret store addressed by target name. On Linux the freedesktop
// Secret Service (libsecret); a Windows Credential Manager backend would
// implement the same three calls.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace ovp {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored text (UTF-8), nothing when there is no such item, or the
  // store's error text (also for a secret that is not valid UTF-8).
  virtual Result<std::optional<std::string>> read(std::string_view target) = 0;
  // Creates or replaces the item.
  virtual Status write(std::string_view target, std::string_view service,
                       std::string_view username, std::string_view secret) = 0;
  // Deletes the item; a missing one is success.
  virtual Status remove(std::string_view target) = 0;
};

// The error text of a call refused because the keyring is locked: the item,
// or the default collection that items are stored in. The store never asks
// the user to unlock it.
inline constexpr std::string_view kStoreLockedError = "secret service: the keyring is locked";

// The Secret Service backend. Calls fail (never hang without end) when no
// Secret Service is reachable, and fail with kStoreLockedError, without a
// prompt, while the keyring is locked.
std::shared_ptr<CredentialStore> secret_service_store();

// An in-memory store for tests.
std::shared_ptr<CredentialStore> memory_credential_store();

}  // namespace ovp
