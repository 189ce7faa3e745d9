// File: url_pattern_test.cc
// Origin URL patterns: processed components, matching table, refusals.
#include "platform/authority/url_pattern.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/url/url.h"

namespace {

using Part = ovp::UrlPattern::Part;

TEST(UrlPattern, ComponentsAfterProcessing) {
  struct Case {
    const char* source;
    const char* expected[ovp::UrlPattern::kPartCount];  // protocol .. hash
  };
  const Case cases[] = {
      {"https://app.orvex.ir", {"https", "*", "*", "app.orvex.ir", "", "*", "*", "*"}},
      {"https://app.orvex.ir/", {"https", "*", "*", "app.orvex.ir", "", "*", "*", "*"}},
      {"https://app.orvex.ir/?#", {"https", "*", "*", "app.orvex.ir", "", "*", "*", "*"}},
      {"HTTPS://App.Orvex.IR:443", {"https", "*", "*", "app.orvex.ir", "", "*", "*", "*"}},
      {"https://127.0.0.1:27443", {"https", "*", "*", "127.0.0.1", "27443", "*", "*", "*"}},
      {"https://*.orvex.ir", {"https", "*", "*", "*.orvex.ir", "", "*", "*", "*"}},
      {"https://u:p@h.example:80/a/b?q=1#f", {"https", "u", "p", "h.example", "80", "/a/b", "q=1", "f"}},
      {"http://h.example:80", {"http", "*", "*", "h.example", "", "*", "*", "*"}},
      {"https://h.example:*", {"https", "*", "*", "h.example", "*", "*", "*", "*"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto p = ovp::UrlPattern::compile(c.source);
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->source(), c.source);
    for (int i = 0; i < ovp::UrlPattern::kPartCount; ++i) {
      EXPECT_EQ(p->component_text(static_cast<Part>(i)), c.expected[i]) << "component " << i;
    }
  }
}

struct MatchCase {
  const char* pattern;
  const char* url;
  bool expected;
};

TEST(UrlPattern, MatchTable) {
  const MatchCase cases[] = {
      // Scheme and host only: every path, query and fragment on that host.
      {"https://app.orvex.ir", "https://app.orvex.ir/", true},
      {"https://app.orvex.ir", "https://app.orvex.ir", true},
      {"https://app.orvex.ir", "https://app.orvex.ir/app/kvt?standalone=1&sv=1.0.0.2#top", true},
      {"https://app.orvex.ir", "https://APP.Orvex.IR/x", true},
      {"https://app.orvex.ir", "https://app.orvex.ir:443/", true},
      {"https://app.orvex.ir", "https://user:secret@app.orvex.ir/", true},
      {"https://app.orvex.ir", "https://app.orvex.ir:8443/", false},
      {"https://app.orvex.ir", "https://app.orvex.ir:80/", false},
      {"https://app.orvex.ir", "http://app.orvex.ir/", false},
      {"https://app.orvex.ir", "wss://app.orvex.ir/", false},
      {"https://app.orvex.ir", "https://app.orvex.ir./", false},
      {"https://app.orvex.ir", "https://app.orvex.ir.evil.com/", false},
      {"https://app.orvex.ir", "https://app.orvex.ir%2eevil.com/", false},
      {"https://app.orvex.ir", "https://app.orvex.ir@evil.com/", false},
      {"https://app.orvex.ir", "https://evil.com/https://app.orvex.ir/", false},
      {"https://app.orvex.ir", "https://evilapp.orvex.ir/", false},
      {"https://app.orvex.ir", "https://xapp.orvex.ir/", false},
      {"https://app.orvex.ir", "blob:https://app.orvex.ir/0b6c", false},
      {"https://app.orvex.ir", "javascript:alert(1)//app.orvex.ir", false},
      {"https://app.orvex.ir", "about:blank", false},
      {"https://app.orvex.ir", "", false},
      {"https://app.orvex.ir", "not a url", false},
      {"https://portal.orvexhub.com", "https://portal.orvexhub.com/a?b#c", true},
      {"https://portal.orvexhub.com", "https://portal.orvexhub.com.evil.com/", false},
      {"https://portal.orvexhub.com", "https://orvexhub.com/", false},
      // An explicit port.
      {"https://127.0.0.1:27443", "https://127.0.0.1:27443/app/kvt", true},
      {"https://127.0.0.1:27443", "https://127.0.0.1:027443/", true},
      {"https://127.0.0.1:27443", "https://0x7f.0.0.1:27443/", true},
      {"https://127.0.0.1:27443", "https://127.0.0.1/", false},
      {"https://127.0.0.1:27443", "https://127.0.0.1:27444/", false},
      {"https://127.0.0.1:27443", "http://127.0.0.1:27443/", false},
      {"https://127.0.0.1:27443", "https://localhost:27443/", false},
      {"https://127.0.0.1:27443", "https://127.0.0.10:27443/", false},
      // Subdomains: one or more labels, then the domain.
      {"https://*.orvex.ir", "https://x.orvex.ir/", true},
      {"https://*.orvex.ir", "https://app.orvex.ir/app/kvt?x#y", true},
      {"https://*.orvex.ir", "https://a.b.orvex.ir/", true},
      {"https://*.orvex.ir", "https://X.Orvex.IR/", true},
      {"https://*.orvex.ir", "https://orvex.ir/", false},
      {"https://*.orvex.ir", "https://evilorvex.ir/", false},
      {"https://*.orvex.ir", "https://x.orvex.ir.evil.com/", false},
      {"https://*.orvex.ir", "https://x.orvex.ir./", false},
      {"https://*.orvex.ir", "https://.orvex.ir/", false},
      {"https://*.orvex.ir", "https://x..orvex.ir/", false},
      {"https://*.orvex.ir", "https://x.orvex.ir:444/", false},
      {"https://*.orvex.ir", "http://x.orvex.ir/", false},
      {"https://*.orvex.ir", "https://x.orvex.irx/", false},
      // Other components.
      {"https://a.example/app/*", "https://a.example/app/kvt", true},
      {"https://a.example/app/*", "https://a.example/other", false},
      {"https://a.example/\\*", "https://a.example/*", true},
      {"https://a.example/\\*", "https://a.example/x", false},
      {"https://a.example?q=1", "https://a.example/?q=1", true},
      {"https://a.example?q=1", "https://a.example/?q=2", false},
      {"https://a.example#f", "https://a.example/#f", true},
      {"https://a.example#f", "https://a.example/#g", false},
      {"https://u@a.example", "https://u@a.example/", true},
      {"https://u@a.example", "https://a.example/", false},
      {"https://a.example:*", "https://a.example:1234/", true},
      {"https://a.example:*", "https://a.example/", true},
      {"*://a.example", "http://a.example/", true},
      {"*://a.example", "ftp://a.example/", true},
      {"*://a.example", "http://b.example/", false},
      {"https://[::1]:27443", "https://[0:0::1]:27443/", true},
      {"https://[::1]:27443", "https://127.0.0.1:27443/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.url);
    auto p = ovp::UrlPattern::compile(c.pattern);
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->matches(std::string_view(c.url)), c.expected);
  }
}

TEST(UrlPattern, MatchesParsedUrlsAndComponents) {
  auto p = ovp::UrlPattern::compile("https://*.orvex.ir");
  ASSERT_TRUE(p);
  auto url = ovp::Url::parse("https://x.orvex.ir/p");
  ASSERT_TRUE(url);
  EXPECT_TRUE(p->matches(*url));
  ovp::UrlPattern::ComponentStorage storage;
  auto components = ovp::UrlPattern::components_of(*url, storage);
  EXPECT_EQ(components.part[ovp::UrlPattern::kHostname], "x.orvex.ir");
  EXPECT_EQ(components.part[ovp::UrlPattern::kPathname], "/p");
  EXPECT_TRUE(p->matches(components));
  components.part[ovp::UrlPattern::kPort] = "8443";
  EXPECT_FALSE(p->matches(components));
}

// Origins read without a URL parse must give exactly what the parse gives;
// every other form must be left to the parse.
TEST(UrlPattern, OriginsReadDirectlyAgreeWithTheParser) {
  struct Case {
    const char* text;
    bool direct;
  };
  const Case cases[] = {
      {"https://app.orvex.ir", true},
      {"https://app.orvex.ir/", true},
      {"https://127.0.0.1:27443", true},
      {"https://127.0.0.1:27443/", true},
      {"http://localhost:8080", true},
      {"https://a-b.x1.orvex.ir", true},
      {"https://255.255.255.255", true},
      {"https://0.0.0.0:1", true},
      {"https://0x.orvex.ir", true},   // only the last label decides IPv4
      {"https://127.1", false},        // the parser widens it to 127.0.0.1
      {"https://0x7f.0.0.1", false},
      {"https://010.0.0.1", false},
      {"https://1.2.3.256", false},
      {"https://1.2.3.4.5", false},
      {"https://a.1", false},
      {"https://a.0x1", false},
      {"https://a.1b", false},
      {"https://APP.orvex.ir", false},
      {"https://app.orvex.ir:443", false},  // the default port is dropped
      {"http://app.orvex.ir:80", false},
      {"https://app.orvex.ir:0443", false},
      {"https://app.orvex.ir:0", false},
      {"https://app.orvex.ir:65536", false},
      {"https://app.orvex.ir:", false},
      {"https://app.orvex.ir:12a", false},
      {"https://xn--mgba3a4f16a.ir", false},
      {"https://xn--bad.ir", false},
      {"https://a..orvex.ir", false},
      {"https://.orvex.ir", false},
      {"https://orvex.ir.", false},
      {"https://a_b.orvex.ir", false},
      {"https://[::1]:27443", false},
      {"https://u@app.orvex.ir", false},
      {"https://app.orvex.ir/x", false},
      {"https://app.orvex.ir//", false},
      {"https://app.orvex.ir?", false},
      {"https://app.orvex.ir#", false},
      {"https://app.orvex.ir\\", false},
      {"https://a%41.ir", false},
      {"https://", false},
      {"https://:27443", false},
      {"ftp://app.orvex.ir", false},
      {"HTTPS://app.orvex.ir", false},
      {" https://app.orvex.ir", false},
      {"https://app.orvex.ir ", false},
      {"null", false},
      {"", false},
  };
  const char* patterns[] = {"https://app.orvex.ir", "https://127.0.0.1:27443", "https://*.orvex.ir",
                            "http://localhost:8080"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ovp::UrlPattern::Components direct;
    ASSERT_EQ(ovp::UrlPattern::origin_components(c.text, direct), c.direct);
    if (!c.direct) continue;
    auto url = ovp::Url::parse(c.text);
    ASSERT_TRUE(url);
    ovp::UrlPattern::ComponentStorage storage;
    auto parsed = ovp::UrlPattern::components_of(*url, storage);
    for (int i = 0; i < ovp::UrlPattern::kPartCount; ++i) {
      EXPECT_EQ(direct.part[i], parsed.part[i]) << "component " << i;
    }
    for (const char* text : patterns) {
      auto p = ovp::UrlPattern::compile(text);
      ASSERT_TRUE(p);
      EXPECT_EQ(p->matches(direct), p->matches(*url)) << text;
    }
  }
}

TEST(UrlPattern, RefusesWhatItCannotCompile) {
  const char* bad[] = {
      "",                       // nothing
      "app.orvex.ir",           // no scheme
      "//app.orvex.ir",         // no scheme
      ":/app.orvex.ir",         // empty scheme
      "https:app.orvex.ir",     // no authority
      "https://",               // no host
      "https://:443",           // no host
      "https://u@",             // no host
      "https://a.example:port", // port not a number
      "https://a.example:99999",
      "https://a.example:-1",
      "https://a.example/:id",  // named group
      "https://a.example/(x)",  // regexp group
      "https://a.example/{x}?", // group and modifier
      "https://a.example/*?",   // modifier
      "https://a.example/*+",
      "https://a b.example",    // space in host
      "https://a.example/a b",
      "https://a.example\\",    // escape of nothing
      "https://[::1",           // unclosed IPv6
      "https://\xC3\xA9.example",  // host text must be ASCII
      "ht tps://a.example",
      "http\\s://a.example",     // escapes in scheme, host or port
      "https://a\\.example",
      "https://a.example:4\\3",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    auto p = ovp::UrlPattern::compile(text);
    EXPECT_FALSE(p);
  }
}

}  // namespace
