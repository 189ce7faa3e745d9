// File: glob_test.cc
// Window-label glob patterns: matching table and compile failures.
#include "platform/authority/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MatchCase {
  const char* pattern;
  std::string label;
  bool expected;
};

TEST(GlobPattern, MatchTable) {
  const MatchCase cases[] = {
      // The window patterns the authority uses.
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "MAIN", false},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"main", "mai", false},
      {"main", "", false},
      {"main", "main ", false},
      {"main", std::string("main\0", 5), false},
      {"orvex-battle-*", "orvex-battle-", true},
      {"orvex-battle-*", "orvex-battle-7", true},
      {"orvex-battle-*", "orvex-battle-x/y\\z", true},
      {"orvex-battle-*", "orvex-battle", false},
      {"orvex-battle-*", "Orvex-battle-1", false},
      {"orvex-battle-*", "orvex-game", false},
      {"orvex-battle-*", "xorvex-battle-1", false},
      {"private-*", "private-x", true},
      {"private-*", "private-", true},
      {"private-*", "private", false},
      {"private-*", "private_x", false},
      // "/" and "\" are one character, in literals and classes.
      {"a/b", "a/b", true},
      {"a/b", "a\\b", true},
      {"a\\b", "a/b", true},
      {"a\\b", "a\\b", true},
      {"a/b", "a|b", false},
      {"a[/]b", "a\\b", true},
      {"a[\\]b", "a/b", true},
      {"a[!/]b", "a\\b", false},
      {"a?b", "a\\b", true},
      // Stars: any run, the empty run too.
      {"*", "", true},
      {"*", "any/thing\\at all", true},
      {"**", "", true},
      {"*a", "bbba", true},
      {"*a", "ab", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "abcbc", true},
      {"a*b*c", "acb", false},
      {"a*b*c", "abcb", false},
      {"a*a*a*a*a*b", std::string(200, 'a'), false},
      // One character, counted as a code point.
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"?", "\xC3\xA9", true},          // é, two bytes
      {"??", "\xC3\xA9", false},
      {"?", "\xFF", true},              // an invalid byte is one character
      {"x\xC3\xA9*", "x\xC3\xA9y", true},
      // Classes.
      {"[abc]x", "bx", true},
      {"[abc]x", "dx", false},
      {"[a-c]", "b", true},
      {"[a-c]", "d", false},
      {"[a-c]", "-", false},
      {"[a-c]", "B", false},
      {"[!a-c]", "d", true},
      {"[!a-c]", "a", false},
      {"[!a-c]", "", false},
      {"[^x]", "y", true},
      {"[^x]", "x", false},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[!]]", "a", true},
      {"[a-]", "-", true},
      {"[a-]", "a", true},
      {"[-a]", "-", true},
      {"[*]", "*", true},
      {"[*]", "a", false},
      {"[?]", "?", true},
      {"[?]", "a", false},
      {"[[]", "[", true},
      {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},
      {"]", "]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("pattern \"") + c.pattern + "\" label \"" + c.label + "\"");
    auto p = ovp::GlobPattern::compile(c.pattern);
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->matches(c.label), c.expected);
    EXPECT_EQ(p->source(), c.pattern);
  }
}

TEST(GlobPattern, MalformedClassesAreRefused) {
  const char* bad[] = {"[", "[abc", "main[", "[]", "[!]", "[^", "[z-a]", "x[b-a]y"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    auto p = ovp::GlobPattern::compile(text);
    ASSERT_FALSE(p);
    EXPECT_NE(p.error().message.find(text), std::string::npos) << p.error().message;
  }
}

TEST(GlobPattern, CopiesMatchLikeTheOriginal) {
  auto p = ovp::GlobPattern::compile("orvex-battle-[0-9]*");
  ASSERT_TRUE(p);
  const ovp::GlobPattern copy = *p;
  EXPECT_TRUE(copy.matches("orvex-battle-1x"));
  EXPECT_FALSE(copy.matches("orvex-battle-x1"));
  EXPECT_EQ(copy.source(), "orvex-battle-[0-9]*");
}

}  // namespace
