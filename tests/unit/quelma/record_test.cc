// File: record_test.cc
// The shared record: its rules, its JSON text, the strict reader, and the
// credential entry over an in-memory store.
#include "quelma/record.h"

#include <gtest/gtest.h>

#include "quelma/log.h"
#include "quelma/signin_dir.h"
#include "quelma_test_support.h"

namespace {

using quelma::SharedRecord;

const std::string kToken16 = "abcdefghijklmnop";
const std::string kValid =
    R"({"v":1,"user_id":"u_1-A","refresh_token":"Tok+/=._~-0123456789","updated_at":1700000000000})";

quelma::SigninContext memory_context(std::shared_ptr<ovp::CredentialStore> store) {
  quelma::SigninContext context;
  auto names = quelma::credential_names();
  context.service = names.service;
  context.account = names.account;
  context.store = std::move(store);
  return context;
}

TEST(CredentialNames, AreTheSharedContract) {
  auto names = quelma::credential_names();
  EXPECT_EQ(names.service, "ir.orvex.desktop.signin");
  EXPECT_EQ(names.account, "shared");
  EXPECT_EQ(quelma::credential_target(memory_context(nullptr)), "shared.ir.orvex.desktop.signin");
}

TEST(TokenChars, AcceptsOnlyTheSevenMarksBesideLettersAndDigits) {
  EXPECT_TRUE(quelma::token_chars_valid(""));
  EXPECT_TRUE(quelma::token_chars_valid("AZaz09+-./=_~"));
  for (int c = 0; c < 256; ++c) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool mark = c != 0 && std::string_view("+-./=_~").find(static_cast<char>(c)) != std::string_view::npos;
    const bool expected = alnum || mark;
    SCOPED_TRACE(c);
    EXPECT_EQ(quelma::token_chars_valid(std::string(1, static_cast<char>(c))), expected);
  }
}

TEST(NewSharedRecord, RulesTable) {
  struct Case {
    std::string user_id;
    std::string token;
    bool ok;
  } cases[] = {
      {"u", kToken16, true},
      {std::string(64, 'a'), kToken16, true},
      {"A-z_09", std::string(4096, 'x'), true},
      {"", kToken16, false},
      {std::string(65, 'a'), kToken16, false},
      {"a b", kToken16, false},
      {"a.b", kToken16, false},
      {"\xC3\xBC", kToken16, false},  // a letter outside ASCII
      {std::string("a\0b", 3), kToken16, false},
      {"u", std::string(15, 'x'), false},
      {"u", std::string(4097, 'x'), false},
      {"u", "abcdefghijklmno\"", false},
      {"u", "abcdefghijklmno ", false},
      {"u", "abcdefghijklmn\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user_id.substr(0, 16) + " / " + c.token.substr(0, 16));
    const int64_t before = quelma::now_ms();
    auto record = quelma::new_shared_record(c.user_id, c.token);
    ASSERT_EQ(record.has_value(), c.ok);
    if (!record) continue;
    EXPECT_EQ(record->v, 1);
    EXPECT_EQ(record->user_id, c.user_id);
    EXPECT_EQ(record->refresh_token, c.token);
    EXPECT_GE(record->updated_at, before);
    EXPECT_LE(record->updated_at, quelma::now_ms());
  }
}

TEST(SharedRecordToJson, ExactTextAndLengthRule) {
  SharedRecord r{1, "u_1", "abcdefghijklmnop", 1700000000123};
  EXPECT_EQ(quelma::shared_record_to_json(r),
            R"({"v":1,"user_id":"u_1","refresh_token":"abcdefghijklmnop","updated_at":1700000000123})");

  struct Case {
    std::string user_id;
    std::string token;
    int64_t stamp;
    size_t digits;
  } cases[] = {
      {"a", kToken16, 0, 1},
      {std::string(64, 'z'), std::string(4096, '~'), 1700000000000, 13},
      {"x", kToken16, -5, 2},
      {"x", kToken16, INT64_MAX, 19},
      {"x", kToken16, INT64_MIN, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stamp);
    const std::string text = quelma::shared_record_to_json({1, c.user_id, c.token, c.stamp});
    EXPECT_EQ(text.size(), 53 + c.user_id.size() + c.token.size() + c.digits);
    EXPECT_EQ(text.rfind("{\"v\":1,", 0), 0u);
    EXPECT_EQ(text.find(' '), std::string::npos);
    // What one application writes, every other reads back unchanged.
    auto back = quelma::parse_shared_record(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->user_id, c.user_id);
    EXPECT_EQ(back->refresh_token, c.token);
    EXPECT_EQ(back->updated_at, c.stamp);
  }
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ParseSharedRecord, ReadingRulesTable) {
  const std::string rt = R"("refresh_token":"abcdefghijklmnop")";
  struct Case {
    std::string text;
    bool ok;
    int64_t updated_at = 0;
  } cases[] = {
      {kValid, true, 1700000000000},
      // Order, extra members, white space.
      {R"({"updated_at":7,"refresh_token":"abcdefghijklmnop","user_id":"u","v":1})", true, 7},
      {" \t\r\n{ \"v\" : 1 ,\"x\":{\"a\":[1,2.5e-3,true,false,null,\"s\\u00fc\"]}, \"user_id\":\"u\"," + rt +
           "}\n\r\t ",
       true, 0},
      {R"({"v":1,"user_id":"u",)" + rt + "}", true, 0},
      {R"({"\u0076":1,"user\u005fid":"\u0075",)" + rt + "}", true, 0},  // keys compared after unescaping
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"updated_at":-9223372036854775808})", true, INT64_MIN},
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"updated_at":9223372036854775807})", true, INT64_MAX},
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"updated_at":-0})", true, 0},
      {R"({"V":1,"v":1,"user_id":"u",)" + rt + "}", true, 0},  // "V" is another key
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"x":1,"x":2})", true, 0},  // unknown keys may repeat
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"deep":)" + nested(128) + "}", true, 0},
      // Array form.
      {R"([1,"u","abcdefghijklmnop"])", true, 0},
      {R"( [ 1 , "u" , "abcdefghijklmnop" , 42 ] )", true, 42},
      {R"([1,"u"])", false},
      {R"([1,"u","abcdefghijklmnop",42,0])", false},
      {R"([])", false},
      {R"([1,"u","abcdefghijklmnop",])", false},
      // Duplicates of recognised keys, even equal.
      {R"({"v":1,"v":1,"user_id":"u",)" + rt + "}", false},
      {R"({"v":1,"user_id":"u","user_id":"u",)" + rt + "}", false},
      {R"({"v":1,"user_id":"u",)" + rt + "," + rt + "}", false},
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"updated_at":1,"updated_at":1})", false},
      {R"({"v":1,"\u0076":1,"user_id":"u",)" + rt + "}", false},
      // Missing members.
      {R"({"user_id":"u",)" + rt + "}", false},
      {R"({"v":1,)" + rt + "}", false},
      {R"({"v":1,"user_id":"u"})", false},
      {"{}", false},
      // Types and ranges.
      {R"({"v":2,"user_id":"u",)" + rt + "}", false},
      {R"({"v":0,"user_id":"u",)" + rt + "}", false},
      {R"({"v":256,"user_id":"u",)" + rt + "}", false},
      {R"({"v":-1,"user_id":"u",)" + rt + "}", false},
      {R"({"v":"1","user_id":"u",)" + rt + "}", false},
      {R"({"v":1.0,"user_id":"u",)" + rt + "}", false},
      {R"({"v":1e0,"user_id":"u",)" + rt + "}", false},
      {R"({"v":01,"user_id":"u",)" + rt + "}", false},
      {R"({"v":null,"user_id":"u",)" + rt + "}", false},
      {R"({"v":true,"user_id":"u",)" + rt + "}", false},
      {R"({"v":1,"user_id":5,)" + rt + "}", false},
      {R"({"v":1,"user_id":null,)" + rt + "}", false},
      {R"({"v":1,"user_id":["u"],)" + rt + "}", false},
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"updated_at":9223372036854775808})", false},
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"updated_at":-9223372036854775809})", false},
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"updated_at":1.5})", false},
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"updated_at":"1"})", false},
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"updated_at":null})", false},
      // Record rules after reading.
      {R"({"v":1,"user_id":")" + std::string(65, 'a') + R"(",)" + rt + "}", false},
      {R"({"v":1,"user_id":"",)" + rt + "}", false},
      {R"({"v":1,"user_id":"\u00fc",)" + rt + "}", false},
      {R"({"v":1,"user_id":"u\u0000",)" + rt + "}", false},
      {R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmno"})", false},
      {R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmno p"})", false},
      {R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmno\""})", false},
      {R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmno\/"})", true},  // \/ decodes to "/"
      // Syntax.
      {"", false},
      {"   ", false},
      {"\xEF\xBB\xBF" + kValid, false},  // byte-order mark
      {"\f" + kValid, false},
      {"\v" + kValid, false},
      {kValid + "\xC2\xA0", false},  // no-break space is not JSON white space
      {kValid + "x", false},
      {kValid + kValid, false},
      {kValid + ",", false},
      {"1", false},
      {"\"abc\"", false},
      {"null", false},
      {R"({"v":1,"user_id":"u",)" + rt + ",}", false},
      {R"({"v":1,"user_id":"u",)" + rt, false},
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"x":tru})", false},
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"x":[1,]})", false},
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"x":"\q"})", false},
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"x":"\ud800"})", false},  // unpaired surrogate
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"x":"\udc00\ud800"})", false},
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"x":"a)" "\n" R"("})", false},  // raw control character
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"x":"\xff"})", false},
      {R"({"v":1,"user_id":"u",)" + rt + ",\"x\":\"\xFF\"}", false},  // not UTF-8
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"x":/*c*/1})", false},
      {R"({v:1,"user_id":"u",)" + rt + "}", false},
      {R"({'v':1,"user_id":"u",)" + rt + "}", false},
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"x":+1})", false},
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"x":1.})", false},
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"x":NaN})", false},
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"deep":)" + nested(129) + "}", false},
      {R"({"v":1,"user_id":"u",)" + rt + R"(,"deep":)" + nested(100000) + "}", false},
      {std::string("{\"v\":1,\"user_id\":\"u\",") + rt + std::string(1, '\0'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    auto record = quelma::parse_shared_record(c.text);
    ASSERT_EQ(record.has_value(), c.ok);
    if (record) {
      EXPECT_EQ(record->updated_at, c.updated_at);
    }
  }
}

TEST(CredentialEntry, LoadWriteDeleteOverTheStore) {
  auto probe = std::make_shared<ovtest::ProbeStore>(ovp::memory_credential_store());
  const auto context = memory_context(probe);

  auto empty = quelma::load_shared_record(context);
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->has_value());
  EXPECT_TRUE(quelma::delete_shared_record(context).ok());  // none counts as success

  ASSERT_TRUE(quelma::write_shared_record(context, kValid).ok());
  auto loaded = quelma::load_shared_record(context);
  ASSERT_TRUE(loaded.ok());
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ((*loaded)->user_id, "u_1-A");
  EXPECT_EQ((*loaded)->updated_at, 1700000000000);

  // A stored text that is not a valid record reads as nothing and stays.
  const std::string bad = R"({"v":1,"v":1,"user_id":"u","refresh_token":"abcdefghijklmnop"})";
  ASSERT_TRUE(quelma::write_shared_record(context, bad).ok());
  auto unreadable = quelma::load_shared_record(context);
  ASSERT_TRUE(unreadable.ok());
  EXPECT_FALSE(unreadable->has_value());
  auto raw = probe->read(quelma::credential_target(context));
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw->value_or(""), bad);

  ASSERT_TRUE(quelma::delete_shared_record(context).ok());
  EXPECT_FALSE(quelma::load_shared_record(context)->has_value());

  probe->fail_read = true;
  auto failed = quelma::load_shared_record(context);
  ASSERT_FALSE(failed.ok());
  probe->fail_remove = true;
  EXPECT_FALSE(quelma::delete_shared_record(context).ok());
}

// A memory store that fails every call as a locked keyring does while `locked`.
class LockableStore final : public ovp::CredentialStore {
 public:
  bool locked = false;
  bool broken = false;  // fails with some other error

  // CredentialStore:
  ovp::Result<std::optional<std::string>> read(std::string_view target) override {
    if (auto failure = failure_now()) return *failure;
    return inner_->read(target);
  }
  ovp::Status write(std::string_view target, std::string_view service, std::string_view username,
                    std::string_view secret) override {
    if (auto failure = failure_now()) return *failure;
    return inner_->write(target, service, username, secret);
  }
  ovp::Status remove(std::string_view target) override {
    if (auto failure = failure_now()) return *failure;
    return inner_->remove(target);
  }

 private:
  std::optional<ovp::Error> failure_now() const {
    if (locked) return ovp::make_error(std::string(ovp::kStoreLockedError));
    if (broken) return ovp::make_error("secret service: lookup failed: no answer in time");
    return std::nullopt;
  }
  std::shared_ptr<ovp::CredentialStore> inner_ = ovp::memory_credential_store();
};

std::vector<std::string>& logged() {
  static std::vector<std::string> lines;
  return lines;
}

TEST(CredentialEntry, ALockedKeyringIsLoggedOnceUntilTheStoreIsUsableAgain) {
  auto store = std::make_shared<LockableStore>();
  const auto context = memory_context(store);
  ASSERT_TRUE(quelma::write_shared_record(context, kValid).ok());
  logged().clear();
  quelma::set_log_sink([](std::string_view message) { logged().emplace_back(message); });

  store->locked = true;
  EXPECT_FALSE(quelma::load_shared_record(context).ok());
  EXPECT_FALSE(quelma::write_shared_record(context, kValid).ok());
  EXPECT_FALSE(quelma::delete_shared_record(context).ok());
  EXPECT_FALSE(quelma::load_shared_record(context).ok());
  EXPECT_EQ(logged(), std::vector<std::string>{"the keyring is locked"});

  // Another failure is no lock; the next lock is logged again.
  store->locked = false;
  store->broken = true;
  EXPECT_FALSE(quelma::load_shared_record(context).ok());
  store->broken = false;
  store->locked = true;
  EXPECT_FALSE(quelma::load_shared_record(context).ok());
  EXPECT_EQ(logged().size(), 2u);

  // Unlocked again: the record is still there, and the next lock is logged.
  store->locked = false;
  auto loaded = quelma::load_shared_record(context);
  ASSERT_TRUE(loaded.ok());
  EXPECT_TRUE(loaded->has_value());
  store->locked = true;
  EXPECT_FALSE(quelma::delete_shared_record(context).ok());
  EXPECT_EQ(logged().size(), 3u);
  quelma::set_log_sink(nullptr);
  for (const auto& line : logged()) EXPECT_EQ(line, "the keyring is locked");
}

TEST(CredentialEntry, OverLongRecordIsRefusedBeforeTheStore) {
  auto probe = std::make_shared<ovtest::ProbeStore>(ovp::memory_credential_store());
  const auto context = memory_context(probe);
  ASSERT_TRUE(quelma::write_shared_record(context, kValid).ok());

  struct Case {
    std::string user_id;
    size_t token_len;
    bool fits;
  } cases[] = {
      // 53 + 64 + token + 13 digits: 1280 characters is the most that fits.
      {std::string(64, 'u'), 1150, true},
      {std::string(64, 'u'), 1151, false},
      {std::string(64, 'u'), 4096, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token_len);
    auto record = quelma::new_shared_record(c.user_id, std::string(c.token_len, 't'));
    ASSERT_TRUE(record.has_value());
    record->updated_at = 1700000000000;
    const std::string text = quelma::shared_record_to_json(*record);
    if (c.fits) {
      EXPECT_EQ(text.size(), 1280u);
      continue;  // stored below only when it does not fit
    }
    const int calls_before = probe->calls();
    EXPECT_FALSE(quelma::write_shared_record(context, text).ok());
    EXPECT_EQ(probe->calls(), calls_before);
    auto raw = probe->read(quelma::credential_target(context));
    EXPECT_EQ(raw->value_or(""), kValid);
  }
  // The length is counted in UTF-16 units: 1280 one-byte or three-byte
  // characters fit; 1281 one-byte characters or 641 astral ones do not.
  EXPECT_TRUE(quelma::write_shared_record(context, std::string(1280, 'a')).ok());
  EXPECT_FALSE(quelma::write_shared_record(context, std::string(1281, 'a')).ok());
  std::string cjk;
  for (int i = 0; i < 1280; ++i) cjk += "\xE4\xB8\x80";
  EXPECT_TRUE(quelma::write_shared_record(context, cjk).ok());
  std::string astral;
  for (int i = 0; i < 641; ++i) astral += "\xF0\x9F\x98\x80";  // two UTF-16 units each
  EXPECT_FALSE(quelma::write_shared_record(context, astral).ok());
}

TEST(CredentialEntry, ErrorTextsNeverCarryTheRecord) {
  auto probe = std::make_shared<ovtest::ProbeStore>(ovp::memory_credential_store());
  const auto context = memory_context(probe);
  const std::string secret_token(1300, 'S');
  auto status = quelma::write_shared_record(context, R"({"v":1,"user_id":"u","refresh_token":")" + secret_token + "\"}");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message.find("SSSS"), std::string::npos);
}

TEST(CredentialEntry, NamesOutsideTheStoreLimitsTouchNothing) {
  struct Case {
    std::string service;
    std::string account;
    bool usable;
  } cases[] = {
      {"ir.orvex.desktop.signin", std::string(513, 'a'), true},
      {"ir.orvex.desktop.signin", std::string(514, 'a'), false},
      {std::string(32767 - 7, 's'), "shared", true},  // target of 32767 bytes
      {std::string(32768 - 7, 's'), "shared", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account.size() + c.service.size());
    auto probe = std::make_shared<ovtest::ProbeStore>(ovp::memory_credential_store());
    auto context = memory_context(probe);
    context.service = c.service;
    context.account = c.account;
    EXPECT_EQ(quelma::load_shared_record(context).ok(), c.usable);
    EXPECT_EQ(quelma::write_shared_record(context, kValid).ok(), c.usable);
    EXPECT_EQ(quelma::delete_shared_record(context).ok(), c.usable);
    EXPECT_EQ(probe->calls(), c.usable ? 3 : 0);
  }
}

}  // namespace
