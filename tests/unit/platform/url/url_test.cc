// File: url_test.cc
// The URL behaviours the shell's own code leans on: scheme and host
// normalisation, hosts of opaque URLs, input cleaning and origins.
#include "platform/url/url.h"

#include <gtest/gtest.h>

namespace {

// Parses fixed inputs with ovp::Url::parse and compares the normalised text or single components
// with exact expected strings. Most tests walk a table, require the parse to succeed and only then
// read the result. One table holds inputs that must fail, and another resolves relative references
// against a base. No state is shared between the tests.
TEST(Url, NormalisesSchemeAndHost) {
  struct Case {
    const char* input;
    const char* scheme;
    const char* host;
    const char* href;
  };
  const Case cases[] = {
      {"HTTPS://App.Example", "https", "app.example", "https://app.example/"},
      {"HtTpS://APP.EXAMPLE:443/A/../B?Q#F", "https", "app.example", "https://app.example/B?Q#F"},
      {"https://B\xC3\xBC" "cher.Example/", "https", "xn--bcher-kva.example",
       "https://xn--bcher-kva.example/"},
      {"https://\xD9\x85\xD8\xAB\xD8\xA7\xD9\x84.\xD8\xA7\xDB\x8C\xD8\xB1\xD8\xA7\xD9\x86/", "https",
       "xn--mgbh0fb.xn--mgba3a4f16a", "https://xn--mgbh0fb.xn--mgba3a4f16a/"},
      {"https://fa\xC3\x9F.de/", "https", "xn--fa-hia.de", "https://xn--fa-hia.de/"},
      {"http://0x7F.1/", "http", "127.0.0.1", "http://127.0.0.1/"},
      {"http://[0:0::1]:8080", "http", "[::1]", "http://[::1]:8080/"},
      {"https://app.example./", "https", "app.example.", "https://app.example./"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = ovp::Url::parse(c.input);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->scheme(), c.scheme);
    // The host is optional, so it must be present before it is dereferenced.
    ASSERT_TRUE(url->host().has_value());
    EXPECT_EQ(*url->host(), c.host);
    EXPECT_EQ(url->href(), c.href);
  }
}

TEST(Url, HostIsAbsentOnlyWithoutAuthority) {
  struct Case {
    const char* input;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"mailto:x", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"foo:/a/b", std::nullopt},
      {"foo://", std::string("")},
      {"file:///etc/passwd", std::string("")},
      {"file://localhost/x", std::string("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = ovp::Url::parse(c.input);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->host(), c.host);
  }
  auto mailto = ovp::Url::parse("mailto:x");
  ASSERT_TRUE(mailto.ok());
  // hostname() gives an empty string where host() gives nothing, so it cannot tell a missing host
  // from an empty one.
  EXPECT_EQ(mailto->hostname(), "");
  EXPECT_EQ(mailto->pathname(), "x");
  EXPECT_EQ(mailto->origin(), "null");
}

TEST(Url, CleansLeadingTrailingAndInnerControls) {
  struct Case {
    std::string input;
    const char* href;
  };
  // Tabs and line breaks go wherever they stand, even inside the scheme, so "ht\ttps" reads as
  // "https". Spaces are trimmed at the ends only.
  const Case cases[] = {
      {"  https://a.example/x  ", "https://a.example/x"},
      {std::string("\0\x1F https://a.example/\x01", 21), "https://a.example/"},
      {"\t\nht\ttps://a.\nexam\rple/p\ta\n", "https://a.example/pa"},
      {" mailto:x ", "mailto:x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = ovp::Url::parse(c.input);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->href(), c.href);
  }
  // A no-break space is not a C0 control or space: it stays and breaks the scheme.
  EXPECT_FALSE(ovp::Url::parse("\xC2\xA0https://a.example/").ok());
}

TEST(Url, OriginKeepsOnlyNonDefaultPorts) {
  struct Case {
    const char* input;
    const char* origin;
  };
  // Ports compare as numbers, so 0443 is the https default and disappears. The default belongs to
  // the scheme: 443 stays on http. A blob URL takes the origin of the URL inside it, but one
  // around a file URL gives "null", as does a scheme without a known default such as foo.
  const Case cases[] = {
      {"https://app.example:443/x", "https://app.example"},
      {"https://app.example:0443/x", "https://app.example"},
      {"https://app.example:8443/x", "https://app.example:8443"},
      {"http://app.example:80/", "http://app.example"},
      {"http://app.example:443/", "http://app.example:443"},
      {"https://u:p@127.0.0.1:27443/a?b#c", "https://127.0.0.1:27443"},
      {"ws://h:80/", "ws://h"},
      {"wss://h:443/", "wss://h"},
      {"ftp://h:21/", "ftp://h"},
      {"foo://h:80/", "null"},
      {"file:///x", "null"},
      {"blob:https://app.example:8443/id", "https://app.example:8443"},
      {"blob:file:///id", "null"},
      {"data:text/plain,x", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = ovp::Url::parse(c.input);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->origin(), c.origin);
  }
}

TEST(Url, RejectsBrokenInputWithInvalidUrl) {
  // Some inputs sit just past a limit: port 65536 is one above the largest, and 0x100000000 is one
  // above the largest IPv4 address. In "a.0x" the last label counts as a number, so the whole host
  // is read as an IPv4 address and fails on a.
  const char* inputs[] = {
      "", "   ", "noscheme", "https://", "https://a.example:65536/", "https://a b/",
      "https://a%zz/", "http://[::1/", "http://1.2.3.4.5/", "http://0x100000000/",
      "http://a.0x/", "https://u@/", "https://a:b/", "http://\xF0\x9F\x92\xA9%00/",
      "http://\xFF.example/", "foo://a<b/",
  };
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    auto url = ovp::Url::parse(input);
    ASSERT_FALSE(url.ok());
    // rfind with position 0 tests the prefix alone, leaving the rest of the message free.
    EXPECT_EQ(url.error().message.rfind("Invalid URL", 0), 0u) << url.error().message;
  }
}

TEST(Url, ResolvesAgainstBase) {
  auto base = ovp::Url::parse("https://127.0.0.1:27443/app/kvt?standalone=1&sv=1.0.0.2");
  ASSERT_TRUE(base.ok());
  struct Case {
    const char* input;
    const char* href;
  };
  // "other" replaces the last segment kvt and drops the query, while "#top" keeps both. Two
  // leading slashes replace the host as well, and in an https URL backslashes count as slashes, so
  // the last two cases give the same address.
  const Case cases[] = {
      {"other", "https://127.0.0.1:27443/app/other"},
      {"../x?y", "https://127.0.0.1:27443/x?y"},
      {"#top", "https://127.0.0.1:27443/app/kvt?standalone=1&sv=1.0.0.2#top"},
      {"//evil.example/p", "https://evil.example/p"},
      {"\\\\evil.example\\p", "https://evil.example/p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = ovp::Url::parse(c.input, &*base);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->href(), c.href);
  }
  // Resolving must leave the base as it was.
  EXPECT_EQ(base->href(), "https://127.0.0.1:27443/app/kvt?standalone=1&sv=1.0.0.2");
}

TEST(Url, KeepsStandardAnswersWhereEnginesDrift) {
  struct Case {
    std::string input;
    const char* href;
  };
  // "%2E%2e" counts as "..", so it removes a and leaves "/". The bytes E2 82 begin a three-byte
  // character that never ends and become one U+FFFD, written as %EF%BF%BD.
  const Case cases[] = {
      // ".." above the root of a non-special path keeps one empty segment.
      {"foo:/..", "foo:/"},
      {"foo://h/..", "foo://h/"},
      {"foo://h/a/%2E%2e", "foo://h/"},
      // Bytes that are not UTF-8 are read as U+FFFD.
      {"http://a/\xFF?\xC3#\xE2\x82", "http://a/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = ovp::Url::parse(c.input);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->href(), c.href);
  }
}

}  // namespace
