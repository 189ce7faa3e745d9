// File: url_test.cc
// The session hand-off address: percent_encode, normalize_next, session_url.
#include "quelma/url.h"

#include <gtest/gtest.h>

#include "orvex/build_settings.h"
#include "platform/url/url.h"

namespace {

// Whether `next`, read by a browser (our WHATWG parser) against the
// platform's base, stays on the platform's own origin.
::testing::AssertionResult stays_on_platform(const std::string& next) {
  static const ovp::Url base = *ovp::Url::parse(orvex::build::kPlatformBase);
  auto resolved = ovp::Url::parse(next, &base);
  if (!resolved) return ::testing::AssertionFailure() << next << " does not resolve";
  if (resolved->origin() != base.origin()) {
    return ::testing::AssertionFailure() << next << " resolves to " << resolved->href();
  }
  return ::testing::AssertionSuccess();
}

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
    EXPECT_TRUE(stays_on_platform(c.out));
  }
}

// A browser takes "\\" for "/" in an https address and drops every tab, CR
// and LF: none of these may lead it to another host.
TEST(NormalizeNext, BackslashAndControlTricksStayOnThePlatform) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/\\evil.example/x", "/evil.example/x"},
      {"/\t/evil.example/x", "/evil.example/x"},
      {"/\n/evil.example/x", "/evil.example/x"},
      {"/\r\n/evil", "/evil"},
      {"/\\\t\\/\n\\evil/x", "/evil/x"},
      {"/\\", "/"},
      {"\\", "/"},
      {"\\\\evil.example", "/"},
      {"\\\\evil.example/x", "/x"},
      {"https://h/\\/evil", "/evil"},
      {"https://h/\\\\evil/x", "/evil/x"},
      {"https://h\t/\t/evil", "/evil"},
      {"https:/\\evil.example/x", "/evil.example/x"},
      {"https:\\\\evil.example\\x", "/"},
      {"ht\ttps:/\n/evil.example/x", "/x"},  // the browser reads https://evil.example/x
      {"?\\", "/?\\"},
      {"#\\\\evil", "/#\\\\evil"},
      {"/?\n//evil", "/?//evil"},
      {"/a\\b", "/a\\b"},  // further in a backslash is an ordinary character
      {"/a/\\\\evil", "/a/\\\\evil"},
      {"/%5C%5Cevil", "/%5C%5Cevil"},
      {"/\v/evil", "/\v/evil"},  // a vertical tab is kept by a browser
      {"/ /evil", "/ /evil"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string next = quelma::normalize_next(c.in);
    EXPECT_EQ(next, c.out);
    EXPECT_EQ(next.find_first_of("\t\r\n"), std::string::npos);
    EXPECT_TRUE(stays_on_platform(next));
  }
  // The check itself sees the other host in each trick's unmended form.
  for (const char* raw : {"//evil.example/x", "/\\evil.example/x", "/\t/evil.example/x", "/\r\n/evil"}) {
    EXPECT_FALSE(stays_on_platform(raw)) << raw;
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
