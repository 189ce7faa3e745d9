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
  context.store = ovp::secret_service_store();
  return context;
}

// The same lookup the store makes, straight through libsecret.
const SecretSchema* by_target() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "ir.orvex.desktop.Credential";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[3] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

struct Item {
  std::string label;
  std::map<std::string, std::string> attributes;
  std::string secret;
};

std::vector<Item> items_for(const std::string& target) {
  GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(query, const_cast<char*>("target"), const_cast<char*>(target.c_str()));
  GError* error = nullptr;
  GList* found = secret_password_searchv_sync(by_target(), query,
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
    GHashTable* attrs = secret_retrievable_get_attributes(retrievable);
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, attrs);
    while (g_hash_table_iter_next(&it, &k, &v)) item.attributes[static_cast<char*>(k)] = static_cast<char*>(v);
    g_hash_table_unref(attrs);
    SecretValue* value = secret_retrievable_retrieve_secret_sync(retrievable, nullptr, nullptr);
    if (value) {
      gsize n = 0;
      const gchar* bytes = secret_value_get(value, &n);
      item.secret.assign(bytes, n);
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
  const std::string target = quelma::credential_target(context);
  ASSERT_TRUE(quelma::delete_shared_record(context).ok());

  auto none = quelma::load_shared_record(context);
  ASSERT_TRUE(none.ok()) << none.error().message;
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
  auto items = items_for(target);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "shared.ir.orvex.desktop.signin");
  EXPECT_EQ(items[0].attributes["target"], "shared.ir.orvex.desktop.signin");
  EXPECT_EQ(items[0].attributes["service"], "ir.orvex.desktop.signin");
  EXPECT_EQ(items[0].attributes["username"], "shared");
  EXPECT_EQ(items[0].attributes["(content type)"], "text/plain");
  EXPECT_EQ(items[0].secret, kRecordB);

  ASSERT_TRUE(quelma::delete_shared_record(context).ok());
  EXPECT_TRUE(items_for(target).empty());
  EXPECT_FALSE(quelma::load_shared_record(context)->has_value());
  EXPECT_TRUE(quelma::delete_shared_record(context).ok());  // missing counts as success
}

TEST(SecretStore, InvalidRecordReadsAsNothingAndStaysStored) {
  const auto context = real_context();
  const std::string bad = R"({"v":1,"user_id":"u","user_id":"u","refresh_token":"aaaaaaaaaaaaaaaa"})";
  ASSERT_TRUE(quelma::write_shared_record(context, bad).ok());
  auto loaded = quelma::load_shared_record(context);
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(loaded->has_value());
  auto items = items_for(quelma::credential_target(context));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].secret, bad);
  ASSERT_TRUE(quelma::delete_shared_record(context).ok());
}

TEST(SecretStore, SecretThatIsNotUtf8IsAnError) {
  const auto context = real_context();
  const std::string target = quelma::credential_target(context);
  const char bytes[] = "{\"v\":1,\xFF\xFE}";
  SecretValue* value = secret_value_new(bytes, sizeof bytes - 1, "text/plain");
  GError* error = nullptr;
  ASSERT_TRUE(secret_password_store_binary_sync(by_target(), SECRET_COLLECTION_DEFAULT, target.c_str(), value,
                                                nullptr, &error, "target", target.c_str(), "service",
                                                context.service.c_str(), "username", context.account.c_str(),
                                                nullptr));
  secret_value_unref(value);
  auto loaded = quelma::load_shared_record(context);
  EXPECT_FALSE(loaded.ok());
  EXPECT_FALSE(context.store->read(target).ok());
  ASSERT_TRUE(quelma::delete_shared_record(context).ok());
}

TEST(NoSecretService, EveryCallIsAnError) {
  const auto context = real_context();
  EXPECT_FALSE(quelma::load_shared_record(context).ok());
  EXPECT_FALSE(quelma::write_shared_record(context, kRecordA).ok());
  EXPECT_FALSE(quelma::delete_shared_record(context).ok());
}

}  // namespace
