// File: compact_json_test.cc
// The request body writer: compact, keys in byte order, minimal escapes.
#include <gtest/gtest.h>

#include <string>

#include "quelma/net.h"

namespace {

TEST(CompactJsonBody, EscapesOnlyWhatItMust) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"\x7f/<>&'", "\"\x7f/<>&'\""},
      {"\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 \xe2\x80\xa8 \xf0\x9f\x98\x80", "\"\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 \xe2\x80\xa8 \xf0\x9f\x98\x80\""},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    nlohmann::json body = nlohmann::json::object();
    body["k"] = c.in;
    EXPECT_EQ(quelma::compact_json_body(body), "{\"k\":" + c.out + "}");
  }
}

TEST(CompactJsonBody, SortsKeysByBytesWhateverTheBuildOrder) {
  nlohmann::json body = nlohmann::json::object();
  body["refreshToken"] = "r";
  body["everywhere"] = true;
  body["Z"] = nullptr;
  body["\xc3\xa9"] = 1;  // above every ASCII key in byte order
  body["a\"b"] = nlohmann::json::array({1, "x", false});
  EXPECT_EQ(quelma::compact_json_body(body),
            "{\"Z\":null,\"a\\\"b\":[1,\"x\",false],\"everywhere\":true,\"refreshToken\":\"r\",\"\xc3\xa9\":1}");
}

}  // namespace
