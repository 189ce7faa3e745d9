// File: credential_store_secret.cc
// The credential store on the freedesktop Secret Service (libsecret): one
// item per target name in the default collection, labelled with the target,
// with the string attributes "service" and "username" (what the maker's other
// applications look items up by); the secret is the stored text as UTF-8
// bytes (content type text/plain).
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/store/credential_store.h"
#include "platform/text/unicode.h"

namespace ovp {
namespace {

// A call that gets no answer within this time is cancelled: a Secret Service
// that hangs (or waits for a prompt nobody sees) must not hang the caller.
constexpr std::chrono::seconds kCallTimeout{5};

const SecretSchema* credential_schema() {
  // Lookups match on the attributes only, so the schema name is informative.
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "ir.orvex.desktop.Credential";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Cancels its GCancellable when the call outlives kCallTimeout.
class CallDeadline {
 public:
  CallDeadline() : cancellable_(g_cancellable_new()) {
    watcher_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!done_cv_.wait_for(lock, kCallTimeout, [this] { return done_; })) {
        g_cancellable_cancel(cancellable_);
      }
    });
  }
  ~CallDeadline() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      done_ = true;
    }
    done_cv_.notify_one();
    watcher_.join();
    g_object_unref(cancellable_);
  }
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }

 private:
  GCancellable* cancellable_;  // owned
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread watcher_;
};

Error error_from(GError* error, const char* what) {
  std::string text = std::string("secret service: ") + what;
  if (error != nullptr) {
    text += g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
                ? ": no answer in time"
                : std::string(": ") + error->message;
    g_error_free(error);
  }
  return make_error(std::move(text));
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// A target name is the account, a full stop and the service (the account
// holds no full stop); the item is found by those two attributes.
struct TargetNames {
  std::string_view account;
  std::string_view service;
};

std::optional<TargetNames> split_target(std::string_view target) {
  const size_t dot = target.find('.');
  if (has_nul(target) || dot == std::string_view::npos || dot == 0 || dot + 1 == target.size()) {
    return std::nullopt;
  }
  return TargetNames{target.substr(0, dot), target.substr(dot + 1)};
}

// Owns the GHashTable of an item's two attribute strings.
class Attributes {
 public:
  explicit Attributes(const TargetNames& names)
      : table_(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {
    add("service", names.service);
    add("username", names.account);
  }
  ~Attributes() { g_hash_table_unref(table_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* get() const { return table_; }

 private:
  void add(const char* name, std::string_view value) {
    g_hash_table_insert(table_, g_strdup(name), g_strndup(value.data(), value.size()));
  }
  GHashTable* table_;
};

class SecretServiceStore final : public CredentialStore {
 public:
  // CredentialStore:
  Result<std::optional<std::string>> read(std::string_view target) override {
    const auto names = split_target(target);
    if (!names) return make_error("secret service: bad target name");
    const Attributes attributes(*names);
    CallDeadline deadline;
    GError* error = nullptr;
    SecretValue* value = secret_password_lookupv_binary_sync(credential_schema(), attributes.get(),
                                                             deadline.cancellable(), &error);
    if (error != nullptr) return error_from(error, "lookup failed");
    if (value == nullptr) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string text(bytes, length);
    secret_value_unref(value);
    if (!unicode::is_valid_utf8(text)) return make_error("secret service: stored secret is not UTF-8");
    return std::optional<std::string>(std::move(text));
  }

  Status write(std::string_view target, std::string_view service, std::string_view username,
               std::string_view secret) override {
    // The item must be the one that read() and remove() find by this target.
    const auto names = split_target(target);
    if (!names || names->account != username || names->service != service) {
      return make_error("secret service: bad item names");
    }
    const Attributes attributes(*names);
    const std::string label(target);
    SecretValue* value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    CallDeadline deadline;
    GError* error = nullptr;
    // Another application's item carries the same two names under its own
    // schema, which a store would not replace: update the item found in
    // place and drop any duplicates, so that one item per target name stays.
    GList* found = secret_password_searchv_sync(
        credential_schema(), attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), deadline.cancellable(),
        &error);
    if (error != nullptr) {
      secret_value_unref(value);
      return error_from(error, "lookup failed");
    }
    SecretItem* kept = nullptr;
    for (GList* l = found; l != nullptr && kept == nullptr; l = l->next) {
      if (SECRET_IS_ITEM(l->data)) kept = SECRET_ITEM(l->data);
    }
    Status result;
    if (kept == nullptr) {
      const gboolean stored =
          secret_password_storev_binary_sync(credential_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                             label.c_str(), value, deadline.cancellable(), &error);
      if (!stored || error != nullptr) result = error_from(error, "store failed");
    } else if (!secret_item_set_secret_sync(kept, value, deadline.cancellable(), &error)) {
      result = error_from(error, "store failed");
    } else {
      for (GList* l = found; l != nullptr; l = l->next) {
        if (!SECRET_IS_ITEM(l->data) || SECRET_ITEM(l->data) == kept) continue;
        if (!secret_item_delete_sync(SECRET_ITEM(l->data), deadline.cancellable(), &error)) {
          result = error_from(error, "store failed");
          break;
        }
      }
    }
    g_list_free_full(found, g_object_unref);
    secret_value_unref(value);
    return result;
  }

  Status remove(std::string_view target) override {
    const auto names = split_target(target);
    if (!names) return make_error("secret service: bad target name");
    const Attributes attributes(*names);
    CallDeadline deadline;
    GError* error = nullptr;
    // FALSE without an error means there was nothing to delete.
    secret_password_clearv_sync(credential_schema(), attributes.get(), deadline.cancellable(), &error);
    if (error != nullptr) return error_from(error, "delete failed");
    return {};
  }
};

}  // namespace

std::shared_ptr<CredentialStore> secret_service_store() {
  return std::make_shared<SecretServiceStore>();
}

}  // namespace ovp
