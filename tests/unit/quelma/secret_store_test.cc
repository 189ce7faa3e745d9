// File: secret_store_test.cc
// The credential entry on the real Secret Service (a private session bus and
// keyring; see tests/support/with_keyring.sh), and the store's answer when no
// Secret Service is reachable.
#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <map>

#include "quelma/record.h"

namespace {

const std::string kRecordA =
    R"({"v":1,"user_id":"user-a","refresh_token":"aaaaaaaaaaaaaaaa","updated_at":1})";
const std::string kRecordB =
    R"({"v":1,"user_id":"user-b","refresh_token":"bbbbbbbbbbbbbbbb","updated_at":2})";

quelma::SigninContext real_context() {
  quelma::SigninContext context;
  auto names = quelma::credential_names();
  context.service = names.service;
  context.account = names.account;
  // Only the two names and the store are set; the other fields keep their defaults, as these tests
  // load, write and delete the record and never sign out.
  context.store = ovp::secret_service_store();
  return context;
}

// The lookup another application makes, straight through libsecret: by the
// "service" and "username" attributes, whatever its schema is called.
const SecretSchema* by_names() {
  // Built once and kept for the life of the process, because callers receive a pointer to it.
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.example.OtherApplication";
    // Without this flag libsecret adds the schema name to the attributes it searches by, and items
    // stored under the application's own schema would not be found.
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // The null name ends the attribute list.
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Stores `bytes` as another application would: only the two names.
void store_as_other_application(const quelma::SigninContext& context, std::string_view bytes) {
  const std::string target = quelma::credential_target(context);
  // The length is passed explicitly, so the bytes need no terminating null and may be something
  // other than text; the test with invalid UTF-8 relies on this.
  SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
  GError* error = nullptr;
  // The names and values are a variable argument list of name and value pairs, and the last
  // nullptr ends it.
  const gboolean stored = secret_password_store_binary_sync(
      by_names(), SECRET_COLLECTION_DEFAULT, target.c_str(), value, nullptr, &error, "service",
      context.service.c_str(), "username", context.account.c_str(), nullptr);
  secret_value_unref(value);
  EXPECT_TRUE(stored) << (error ? error->message : "");
  if (error) g_error_free(error);
}

// A plain copy of one found item, so that tests can compare it after the GLib objects have been
// released.
struct Item {
  std::string label;
  std::map<std::string, std::string> attributes;
  std::string secret;
};

std::vector<Item> items_for(const quelma::SigninContext& context) {
  // The table has no destroy functions and only borrows the strings of the context, which must
  // therefore outlive the search.
  GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(query, const_cast<char*>("service"), const_cast<char*>(context.service.c_str()));
  g_hash_table_insert(query, const_cast<char*>("username"), const_cast<char*>(context.account.c_str()));
  GError* error = nullptr;
  // Without SECRET_SEARCH_ALL libsecret returns a single match, and the tests that count items
  // could not see a duplicate. Loading the secrets here spares a separate load for each item.
  GList* found = secret_password_searchv_sync(by_names(), query,
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL |
                                                                             SECRET_SEARCH_LOAD_SECRETS |
                                                                             SECRET_SEARCH_UNLOCK),
                                              nullptr, &error);
  g_hash_table_unref(query);
  EXPECT_EQ(error, nullptr) << (error ? error->message : "");
  if (error) g_error_free(error);
  std::vector<Item> items;
  for (GList* l = found; l != nullptr; l = l->next) {
    auto* retrievable = SECRET_RETRIEVABLE(l->data);
    Item item;
    gchar* label = secret_retrievable_get_label(retrievable);
    item.label = label ? label : "";
    g_free(label);
    // The table owns its strings; they are copied into the item before the reference is dropped.
    GHashTable* attrs = secret_retrievable_get_attributes(retrievable);
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, attrs);
    while (g_hash_table_iter_next(&it, &k, &v)) item.attributes[static_cast<char*>(k)] = static_cast<char*>(v);
    g_hash_table_unref(attrs);
    // A secret that cannot be fetched raises no failure here: the item then has an empty secret
    // and no content type entry, which the comparisons in the tests would show.
    SecretValue* value = secret_retrievable_retrieve_secret_sync(retrievable, nullptr, nullptr);
    if (value) {
      gsize n = 0;
      const gchar* bytes = secret_value_get(value, &n);
      // Copied by length, so a null byte inside the secret does not cut it short.
      item.secret.assign(bytes, n);
      // Kept among the attributes under a made-up name, so that a single map comparison covers the
      // content type too.
      item.attributes["(content type)"] = secret_value_get_content_type(value);
      secret_value_unref(value);
    }
    items.push_back(std::move(item));
  }
  g_list_free_full(found, g_object_unref);
  return items;
}

TEST(SecretStore, StoresReadsReplacesAndDeletesTheItem) {
  const auto context = real_context();
  // Clears what an earlier test may have left. On a fresh keyring this passes as well, since
  // deleting a missing item is a success.
  ASSERT_TRUE(quelma::delete_shared_record(context).ok());

  auto none = quelma::load_shared_record(context);
  ASSERT_TRUE(none.ok()) << none.error().message;
  // Two layers are checked: the result says whether the store answered, the optional inside it
  // whether there is a record. An empty keyring is an answer, not an error.
  EXPECT_FALSE(none->has_value());

  ASSERT_TRUE(quelma::write_shared_record(context, kRecordA).ok());
  auto a = quelma::load_shared_record(context);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(a->has_value());
  EXPECT_EQ((*a)->user_id, "user-a");

  ASSERT_TRUE(quelma::write_shared_record(context, kRecordB).ok());
  auto b = quelma::load_shared_record(context);
  ASSERT_TRUE(b.ok());
  ASSERT_TRUE(b->has_value());
  EXPECT_EQ((*b)->user_id, "user-b");

  // One item, laid out as other applications expect it.
  auto items = items_for(context);
  // Two writes came before this, so a count of one shows that the second replaced the first.
  ASSERT_EQ(items.size(), 1u);
  // The label is the account, a dot and the service: "shared" + "." + "ir.orvex.desktop.signin".
  EXPECT_EQ(items[0].label, "shared.ir.orvex.desktop.signin");
  // The whole map is compared, so an attribute too many fails the test just as a missing or
  // changed one does.
  const std::map<std::string, std::string> expected = {
      {"service", "ir.orvex.desktop.signin"},
      {"username", "shared"},
      {"xdg:schema", "ir.orvex.desktop.Credential"},
      {"(content type)", "text/plain"},
  };
  EXPECT_EQ(items[0].attributes, expected);
  // The text comes back byte for byte as it was handed in, not parsed and written out again.
  EXPECT_EQ(items[0].secret, kRecordB);

  ASSERT_TRUE(quelma::delete_shared_record(context).ok());
  EXPECT_TRUE(items_for(context).empty());
  EXPECT_FALSE(quelma::load_shared_record(context)->has_value());
  EXPECT_TRUE(quelma::delete_shared_record(context).ok());  // missing counts as success
}

TEST(SecretStore, InvalidRecordReadsAsNothingAndStaysStored) {
  const auto context = real_context();
  // The text names user_id twice and has no updated_at. Writing does not judge the text, so it is
  // stored as it stands; only the reader turns it down.
  const std::string bad = R"({"v":1,"user_id":"u","user_id":"u","refresh_token":"aaaaaaaaaaaaaaaa"})";
  ASSERT_TRUE(quelma::write_shared_record(context, bad).ok());
  auto loaded = quelma::load_shared_record(context);
  ASSERT_TRUE(loaded.ok());
  // An invalid record reads like a missing one, without an error. The read must not delete it
  // either, which the search below confirms.
  EXPECT_FALSE(loaded->has_value());
  auto items = items_for(context);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].secret, bad);
  ASSERT_TRUE(quelma::delete_shared_record(context).ok());
}

TEST(SecretStore, ItemOfAnotherApplicationIsReadReplacedAndDeleted) {
  const auto context = real_context();
  ASSERT_TRUE(quelma::delete_shared_record(context).ok());
  store_as_other_application(context, kRecordA);

  auto a = quelma::load_shared_record(context);
  ASSERT_TRUE(a.ok()) << a.error().message;
  ASSERT_TRUE(a->has_value());
  EXPECT_EQ((*a)->user_id, "user-a");

  // Our write replaces that item rather than adding a second one.
  ASSERT_TRUE(quelma::write_shared_record(context, kRecordB).ok());
  auto items = items_for(context);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].secret, kRecordB);

  // Both applications' items at once: a write leaves one, with our text.
  store_as_other_application(context, kRecordA);
  ASSERT_EQ(items_for(context).size(), 1u);  // the other application replaced it
  // The order now changes. Above, the other application's store replaced the only item; with an
  // item newly created by our own write, the same call adds a second one, so both exist side by
  // side.
  ASSERT_TRUE(quelma::delete_shared_record(context).ok());
  ASSERT_TRUE(quelma::write_shared_record(context, kRecordA).ok());
  store_as_other_application(context, kRecordA);
  ASSERT_EQ(items_for(context).size(), 2u);
  // Replacing just one of the two would leave the old text of the other for some reader to find,
  // so a write has to end with a single item.
  ASSERT_TRUE(quelma::write_shared_record(context, kRecordB).ok());
  items = items_for(context);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].secret, kRecordB);
  EXPECT_EQ((*quelma::load_shared_record(context))->user_id, "user-b");

  store_as_other_application(context, kRecordA);
  ASSERT_TRUE(quelma::delete_shared_record(context).ok());
  // The delete goes by the names and not by who stored the item, so nothing that carries them is
  // left.
  EXPECT_TRUE(items_for(context).empty());
}

TEST(SecretStore, SecretThatIsNotUtf8IsAnError) {
  const auto context = real_context();
  const std::string target = quelma::credential_target(context);
  // The bytes FF and FE occur nowhere in valid UTF-8. The array has a terminating null, which the
  // length below leaves out.
  const char bytes[] = "{\"v\":1,\xFF\xFE}";
  store_as_other_application(context, std::string_view(bytes, sizeof bytes - 1));
  auto loaded = quelma::load_shared_record(context);
  EXPECT_FALSE(loaded.ok());
  // The raw read of the store fails too, so the refusal comes before any record parsing. This
  // differs from text that is merely an invalid record, which loads as nothing.
  EXPECT_FALSE(context.store->read(target).ok());
  // An item that cannot be read can still be deleted.
  ASSERT_TRUE(quelma::delete_shared_record(context).ok());
}

// The items carrying the record's names, found without unlocking anything:
// {found, of which locked}.
std::pair<int, int> items_without_unlocking(const quelma::SigninContext& context) {
  GError* error = nullptr;
  // Neither the unlock flag nor the one that loads secrets is passed. Attributes can be searched
  // while a collection is locked, so locked items are still found and counted.
  GList* found = secret_password_search_sync(by_names(), SECRET_SEARCH_ALL, nullptr, &error, "service",
                                             context.service.c_str(), "username", context.account.c_str(), nullptr);
  EXPECT_EQ(error, nullptr) << (error ? error->message : "");
  if (error) g_error_free(error);
  std::pair<int, int> counts{0, 0};
  for (GList* l = found; l != nullptr; l = l->next) {
    ++counts.first;
    if (secret_item_get_locked(SECRET_ITEM(l->data))) ++counts.second;
  }
  g_list_free_full(found, g_object_unref);
  return counts;
}

// Runs on a keyring of its own: it stays locked, and nothing can unlock it
// without a prompt.
TEST(LockedKeyring, EveryCallFailsAsLockedAndTheItemStays) {
  const auto context = real_context();
  // The item has to be written before the keyring is locked, because the write further down is
  // expected to fail.
  ASSERT_TRUE(quelma::write_shared_record(context, kRecordA).ok());

  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr) << error->message;
  SecretCollection* login =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(login, nullptr);
  // The list only borrows the collection: g_list_free below releases the links, and the collection
  // is unreferenced separately.
  GList* objects = g_list_append(nullptr, login);
  const gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  g_list_free(objects);
  g_object_unref(login);
  g_object_unref(service);
  // The lock call returns how many objects it locked. With 0 the keyring would still be open and
  // the checks below would prove nothing.
  ASSERT_EQ(locked, 1) << (error ? error->message : "");

  // Load, write and delete must give this same text, so a caller can tell a locked keyring from
  // other failures whichever call it made.
  const std::string expected(ovp::kStoreLockedError);
  auto loaded = quelma::load_shared_record(context);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().message, expected);
  auto written = quelma::write_shared_record(context, kRecordB);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message, expected);
  auto deleted = quelma::delete_shared_record(context);
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error().message, expected);

  // Still one item, still locked: nothing was unlocked, replaced or deleted.
  EXPECT_EQ(items_without_unlocking(context), std::make_pair(1, 1));
}

// Load must fail here too: an empty answer would look like a keyring without a record, and the
// caller would take the user for signed out.
TEST(NoSecretService, EveryCallIsAnError) {
  const auto context = real_context();
  EXPECT_FALSE(quelma::load_shared_record(context).ok());
  EXPECT_FALSE(quelma::write_shared_record(context, kRecordA).ok());
  EXPECT_FALSE(quelma::delete_shared_record(context).ok());
}

}  // namespace
