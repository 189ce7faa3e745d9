// File: url_test.cc
// The session hand-off address: percent_encode, normalize_next, session_url.
#include "quelma/url.h"

#include <gtest/gtest.h>

#include "orvex/build_settings.h"

namespace {

TEST(PercentEncode, WorkedTable) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b/\xC3\xBC", "a%20b%2F%C3%BC"},
      {"+/=", "%2B%2F%3D"},
      {"", ""},
      {"\n", "%0A"},
      {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
      {"?&:#%*!'()", "%3F%26%3A%23%25%2A%21%27%28%29"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(quelma::percent_encode(c.in), c.out);
  }
  // Every byte but the 66 unreserved ones is escaped.
  for (int b = 0; b < 256; ++b) {
    const std::string out = quelma::percent_encode(std::string(1, static_cast<char>(b)));
    const bool unreserved = std::isalnum(b) && b < 128 ? true : (b == '-' || b == '.' || b == '_' || b == '~');
    EXPECT_EQ(out.size(), unreserved ? 1u : 3u) << b;
  }
}

TEST(NormalizeNext, WorkedTable) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"https://h/app/kvt?standalone=1&sv=1.0.0.2", "/app/kvt?standalone=1&sv=1.0.0.2"},
      {"/app/kvt", "/app/kvt"},
      {"https://h", "/"},
      {"https://h?x=1#y", "/?x=1#y"},
      {"https://h#top", "/#top"},
      {"h?q", "/?q"},
      {"#frag", "/#frag"},
      {"?", "/?"},
      {"app", "/"},
      {"", "/"},
      {" \t\r\n\v\f\xC2\x85\xC2\xA0\xE3\x80\x80", "/"},
      {"////x", "/x"},
      {"//", "/"},
      {"https://h//x//y", "/x//y"},
      {"https:////x", "/x"},
      {"https:/h/x", "/h/x"},
      {"a://b://c/d", "/c/d"},
      {"/a?u=x://y/z", "/z"},
      {"https://h/a/b/../c", "/a/b/../c"},
      {" /a b ", "/a b"},
      {"\xE2\x80\x83/a\xE2\x80\xA8", "/a"},
      {"C:\\Users\\x\\y", "/"},
      {"https://user:pw@evil.example:8443/p?q#f", "/p?q#f"},
      {"https://h/%2F%2Fevil", "/%2F%2Fevil"},
      {"https://h\\\\evil/x", "/x"},
      {"//evil.example/x", "/evil.example/x"},
      {"\xE2\x80\x8B/a", "/a"},  // zero-width space is no White_Space; it is cut with the host part
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(quelma::normalize_next(c.in), c.out);
  }
}

TEST(SessionUrl, BuiltinStartAddress) {
  const std::string next = quelma::normalize_next(orvex::build::kBuiltinPanelUrl);
  EXPECT_EQ(next, "/app/kvt?standalone=1&sv=1.0.0.2");
  const std::string url = quelma::session_url("T-1._~", next);
  EXPECT_EQ(url, std::string(orvex::build::kPlatformBase) +
                     "/api/sso/session?ticket=T-1._~&next=%2Fapp%2Fkvt%3Fstandalone%3D1%26sv%3D1.0.0.2");
  // A hostile ticket cannot add query members or change the address.
  EXPECT_EQ(quelma::session_url("a&next=//evil#x", "/"),
            std::string(orvex::build::kPlatformBase) + "/api/sso/session?ticket=a%26next%3D%2F%2Fevil%23x&next=%2F");
}

}  // namespace
