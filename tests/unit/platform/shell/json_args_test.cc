// File: json_args_test.cc
// JsonArgs against nlohmann's reader, the judge: the same verdict and value
// on hostile texts, and which texts the quick check vouches for itself.
#include "platform/shell/json_args.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace ovp {
namespace {

// Feeds the same texts to nlohmann's parser and to JsonArgs and requires the same verdict and the
// same value. It also pins down which texts the quick check accepts alone and which are left to
// the full parser. A second test covers plain_string, which answers straight from the text when a
// key and its value need no unescaping. The helper here makes raw bytes printable for failure
// messages.
std::string shown(const std::string& text) {
  std::string out;
  // unsigned char matters: with a signed char, byte 0xFF would be negative and print as
  // \xffffffff. The cut at 80 bytes keeps the deeply nested cases readable.
  for (unsigned char c : text.substr(0, 80)) {
    if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

TEST(JsonArgs, VerdictAndValueAreNlohmanns) {
  // Nesting 100 deep stays within what the quick check takes; 5000 deep is still valid JSON but
  // goes to nlohmann.
  const std::string deep_ok = std::string(100, '[') + std::string(100, ']');
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  struct Case {
    std::string text;
    bool quick;  // the quick check vouches (only for texts nlohmann accepts)
  } cases[] = {
      {R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", true},
      {" \t\r\n{ \"a\" : [ 1 , -0 , 0.5e-3 , 1E+2 ] } \n", true},
      {R"({"a":1,"a":2})", true},
      {"[18446744073709551615,-9223372036854775808,1e-400,-0]", true},
      {R"({"a":"\u0000\ud83d\ude00\/\b\f\n\r\t\"\\"})", true},
      {"{\"\xc3\xa9\":\"\xf0\x9f\x98\x80\x7f\"}", true},
      {deep_ok, true},
      // Accepted by nlohmann, left to it by the quick check.
      {R"("text")", false},  // bare scalars: all of them
      {"null", false},
      {"-0", false},
      {"18446744073709551616", false},
      {"-9223372036854775809", false},
      {R"([123456789012345678901234567890])", false},
      {"\xef\xbb\xbf{}", false},
      {std::string("{}\0garbage", 10), false},
      {deep, false},
      // Refused by both.
      {"", false},
      {" ", false},
      {"{", false},
      {"{}}", false},
      {"{} {}", false},
      {"[1,]", false},
      {"[1 2]", false},
      {"{\"a\" 1}", false},
      {"{\"a\":1,}", false},
      {"{1:2}", false},
      {"[nul]", false},
      {"[nulll]", false},
      {"[truex]", false},
      {"[01]", false},
      {"[1.]", false},
      {"[.5]", false},
      {"[+1]", false},
      {"[1e400]", false},
      {"[-1.7976931348623159e308]", false},
      {"[NaN]", false},
      {"\f{}", false},
      {"{}\v", false},
      {R"(["\x"])", false},
      {R"(["\u12"])", false},
      {R"(["\ud800"])", false},
      {R"(["\udc00"])", false},
      {R"(["\ud800\u0041"])", false},
      {R"({"\ud800":1})", false},
      {"[\"\t\"]", false},
      {std::string("[\"a\0b\"]", 7), false},
      {"[\"\xff\"]", false},
      {"[\"\xc0\x80\"]", false},
      {"[\"\xed\xa0\x80\"]", false},
      {"[\"\xf4\x90\x80\x80\"]", false},
      {"[1]\x80", false},
      {"'a'", false},
      {"null\x01 ", false},  // simdjson alone would take these two
      {"false\x01", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.text));
    // With exceptions off, a refused text yields a discarded value, which serves as the verdict
    // below.
    const auto want = nlohmann::json::parse(c.text, nullptr, /*allow_exceptions=*/false);
    const auto got = JsonArgs::read(c.text);
    // Equal verdicts are required before the value is looked at; a mismatch ends the whole test,
    // not just this case.
    ASSERT_EQ(got.has_value(), !want.is_discarded());
    if (got) {
      EXPECT_EQ(got->value(), want);
      // The source text is kept byte for byte, outer whitespace included.
      EXPECT_EQ(got->text(), c.text);
    }
    // A false here does not mean the text is refused: for "null" read succeeds while the quick
    // check alone gives nothing.
    EXPECT_EQ(JsonArgs::read_quick_for_testing(c.text).has_value(), c.quick);
  }
}

// No answer means that the caller must look at value(), not that the key is absent:
// {"k":"v","k":"w"} has k twice and gives nothing. A nested key is no duplicate, so
// {"k":"v","n":1,"o":{"k":"inner"}} still answers v. Only a top-level object answers, not an
// object inside an array.
TEST(JsonArgs, PlainStringsOnlyWhenTheTextSaysExactly) {
  struct Case {
    std::string text;
    std::string key;
    std::optional<std::string> plain;
  } cases[] = {
      {R"({"k":"v","n":1,"o":{"k":"inner"}})", "k", "v"},
      {R"({ "k" : "" })", "k", ""},
      {"{\"k\":\"\xc3\xa9\"}", "k", "\xc3\xa9"},
      {R"({"k":"v"})", "K", std::nullopt},
      {R"({"k":"v"})", "", std::nullopt},
      {R"({"":"v"})", "", "v"},
      {R"({"k":"a\"b"})", "k", std::nullopt},  // escapes: the value decides
      {R"({"k":"v","k":"w"})", "k", std::nullopt},
      {R"({"\u006b":"v"})", "k", std::nullopt},
      {R"({"\u006b":"v","j":"w"})", "j", std::nullopt},  // any escaped key: no answers
      {R"({"k":1})", "k", std::nullopt},
      {R"({"k":null})", "k", std::nullopt},
      {R"([{"k":"v"}])", "k", std::nullopt},
      {R"("k")", "k", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " key " + c.key);
    auto args = JsonArgs::read(c.text);
    ASSERT_TRUE(args);
    auto plain = args->plain_string(c.key);
    // The view is copied into an optional string so that an answer and a missing answer compare in
    // one step.
    EXPECT_EQ(plain ? std::optional<std::string>(*plain) : std::nullopt, c.plain);
    if (plain) {
      // The shortcut must agree with the fully parsed value.
      EXPECT_EQ(args->value().at(c.key), *plain);
      // A view into the text, not a copy.
      EXPECT_GE(plain->data(), args->text().data());
      // Both ends are checked, so the view lies wholly inside text() and must not outlive it.
      EXPECT_LE(plain->data() + plain->size(), args->text().data() + args->text().size());
    }
  }
}

}  // namespace
}  // namespace ovp
