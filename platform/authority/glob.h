// File: glob.h
// Compiled glob patterns over window and webview labels.
//
//   "*"      any run of characters (the empty run, and "/", too)
//   "?"      exactly one character
//   "[abc]"  one character of a class; ranges "[a-z]"; "[!x]" or "[^x]"
//            negates; "]" right after the opening (or the negation) is a
//            member, so is "-" first or last
// Matching is case-sensitive, covers the whole label, counts characters as
// UTF-8 code points, and treats "/" and "\" as the same character. There is
// no escape character: "[*]" matches a literal "*".
//
//   auto p = ovp::GlobPattern::compile("orvex-battle-*");
//   if (p && p->matches("orvex-battle-2")) { ... }
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace ovp {

class GlobPattern {
 public:
  // Compiles `pattern`. Fails for an unclosed bracket class or a reversed
  // range ("[z-a]").
  static Result<GlobPattern> compile(std::string_view pattern);

  // True when the whole of `label` matches. Allocates nothing.
  bool matches(std::string_view label) const;

  // The text the pattern was compiled from.
  const std::string& source() const { return source_; }

 private:
  enum class Kind : uint8_t { kLiteral, kAnyOne, kAnyRun, kClass };
  struct Token {
    Kind kind;
    bool negated = false;    // kClass
    char32_t literal = 0;    // kLiteral, separators folded to '/'
    uint32_t first = 0;      // kClass: index into ranges_
    uint32_t count = 0;      // kClass: number of ranges
  };
  struct Range {
    char32_t lo;
    char32_t hi;
  };

  bool class_matches(const Token& t, char32_t c) const;
  bool token_matches(const Token& t, char32_t c) const;

  std::string source_;
  std::vector<Token> tokens_;
  std::vector<Range> ranges_;
};

}  // namespace ovp
