// File: credential_store_secret.cc
// The credential store on the freedesktop Secret Service (libsecret): one
// item per target name in the default collection, labelled with the target,
// with the string attributes "service" and "username" (what the maker's other
// applications look items up by); the secret is the stored text as UTF-8
// bytes (content type text/plain). Nothing is ever unlocked: a locked keyring
// fails the call at once instead of showing a password prompt.
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/store/credential_store.h"
#include "platform/text/unicode.h"

namespace ovp {
namespace {

// A call that gets no answer within this time is cancelled: a Secret Service
// that hangs must not hang the caller.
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

// Owns one GObject reference.
template <class T>
struct GObjectUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

// Owns the items of a search.
struct ItemListFree {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

// What one call works on: its own connection to the service, the default
// collection (none when the service has no "default" alias), and every item
// that carries the target's two names, in any collection.
struct Found {
  GObjectPtr<SecretService> service;
  GObjectPtr<SecretCollection> collection;
  ItemList items;
  SecretItem* first() const { return items ? SECRET_ITEM(items->data) : nullptr; }
};

// Looks the items up without unlocking anything: unlocking would show the
// keyring's password prompt, which no caller can wait for. A locked default
// collection or a locked item makes the store unavailable.
Result<Found> find_items(const TargetNames& names, GCancellable* cancellable) {
  const Attributes attributes(names);
  GError* error = nullptr;
  // The process's shared proxy of the service: opening one per call costs
  // several milliseconds. The locked states are still the service's now: the
  // default collection and the items are fresh proxies of this call.
  Found found;
  found.service.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error));
  if (found.service == nullptr) return error_from(error, "not reachable");
  found.collection.reset(secret_collection_for_alias_sync(found.service.get(), SECRET_COLLECTION_DEFAULT,
                                                          SECRET_COLLECTION_NONE, cancellable, &error));
  if (error != nullptr) return error_from(error, "lookup failed");
  if (found.collection != nullptr && secret_collection_get_locked(found.collection.get())) {
    return make_error(std::string(kStoreLockedError));
  }
  found.items.reset(secret_service_search_sync(found.service.get(), credential_schema(), attributes.get(),
                                               SECRET_SEARCH_ALL, cancellable, &error));
  if (error != nullptr) return error_from(error, "lookup failed");
  for (GList* l = found.items.get(); l != nullptr; l = l->next) {
    if (secret_item_get_locked(SECRET_ITEM(l->data))) return make_error(std::string(kStoreLockedError));
  }
  return found;
}

class SecretServiceStore final : public CredentialStore {
 public:
  // CredentialStore:
  Result<std::optional<std::string>> read(std::string_view target) override {
    const auto names = split_target(target);
    if (!names) return make_error("secret service: bad target name");
    CallDeadline deadline;
    auto found = find_items(*names, deadline.cancellable());
    if (!found) return found.error();
    SecretItem* item = found->first();
    if (item == nullptr) return std::optional<std::string>();
    GError* error = nullptr;
    if (!secret_item_load_secret_sync(item, deadline.cancellable(), &error)) {
      return error_from(error, "lookup failed");
    }
    SecretValue* value = secret_item_get_secret(item);
    if (value == nullptr) return make_error("secret service: lookup failed: no secret");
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
    CallDeadline deadline;
    auto found = find_items(*names, deadline.cancellable());
    if (!found) return found.error();
    const std::string label(target);
    SecretValue* value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    Status result;
    // Another application's item carries the same two names under its own
    // schema, which a store would not replace: update the item found in
    // place and drop any duplicates, so that one item per target name stays.
    SecretItem* kept = found->first();
    if (kept == nullptr) {
      const Attributes attributes(*names);
      bool stored;
      if (found->collection != nullptr) {
        SecretItem* created =
            secret_item_create_sync(found->collection.get(), credential_schema(), attributes.get(), label.c_str(),
                                    value, SECRET_ITEM_CREATE_NONE, deadline.cancellable(), &error);
        stored = created != nullptr;
        if (created != nullptr) g_object_unref(created);
      } else {
        // No default collection yet: the service makes one.
        stored = secret_password_storev_binary_sync(credential_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                    label.c_str(), value, deadline.cancellable(), &error);
      }
      if (!stored || error != nullptr) result = error_from(error, "store failed");
    } else if (!secret_item_set_secret_sync(kept, value, deadline.cancellable(), &error)) {
      result = error_from(error, "store failed");
    } else {
      result = delete_items(found->items->next, deadline.cancellable());
    }
    secret_value_unref(value);
    return result;
  }

  Status remove(std::string_view target) override {
    const auto names = split_target(target);
    if (!names) return make_error("secret service: bad target name");
    CallDeadline deadline;
    auto found = find_items(*names, deadline.cancellable());
    if (!found) return found.error();
    return delete_items(found->items.get(), deadline.cancellable());
  }

 private:
  static Status delete_items(GList* items, GCancellable* cancellable) {
    for (GList* l = items; l != nullptr; l = l->next) {
      GError* error = nullptr;
      if (!secret_item_delete_sync(SECRET_ITEM(l->data), cancellable, &error)) {
        return error_from(error, "delete failed");
      }
    }
    return {};
  }
};

}  // namespace

std::shared_ptr<CredentialStore> secret_service_store() {
  return std::make_shared<SecretServiceStore>();
}

}  // namespace ovp
