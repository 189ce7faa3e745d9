// File: credential_store_memory.cc
// An in-memory credential store: the test double of the Secret Service.
#include <map>
#include <mutex>

#include "platform/store/credential_store.h"

namespace ovp {
namespace {

// Keeps secrets in a map keyed by the whole target name, with one mutex held for each call so that
// threads can share the store. Service and username are ignored and the target's form is not
// checked, so names that the Secret Service store refuses work here.
class MemoryCredentialStore final : public CredentialStore {
 public:
  // CredentialStore:
  Result<std::optional<std::string>> read(std::string_view target) override {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = items_.find(std::string(target));
    // A missing item is a successful result holding an empty optional, distinct from a stored
    // empty secret.
    if (it == items_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Status write(std::string_view target, std::string_view /*service*/,
               std::string_view /*username*/, std::string_view secret) override {
    std::lock_guard<std::mutex> guard(mutex_);
    items_[std::string(target)] = std::string(secret);
    return {};
  }
  Status remove(std::string_view target) override {
    std::lock_guard<std::mutex> guard(mutex_);
    items_.erase(std::string(target));
    return {};
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> items_;
};

}  // namespace

std::shared_ptr<CredentialStore> memory_credential_store() {
  return std::make_shared<MemoryCredentialStore>();
}

}  // namespace ovp
