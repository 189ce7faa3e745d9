// File: glob.cc
// Glob compile and match; see glob.h for the syntax.
#include "platform/authority/glob.h"

#include "platform/text/unicode.h"

namespace ovp {
namespace {

constexpr char32_t fold_separator(char32_t c) { return c == U'\\' ? U'/' : c; }
constexpr bool is_separator(char32_t c) { return c == U'/' || c == U'\\'; }

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
  GlobPattern out;
  out.source_.assign(pattern);
  size_t pos = 0;
  while (pos < pattern.size()) {
    const size_t start = pos;
    const char32_t c = unicode::next_code_point(pattern, pos);
    if (c == U'*') {
      // A run of stars is one star.
      if (out.tokens_.empty() || out.tokens_.back().kind != Kind::kAnyRun) {
        out.tokens_.push_back(Token{Kind::kAnyRun});
      }
      continue;
    }
    if (c == U'?') {
      out.tokens_.push_back(Token{Kind::kAnyOne});
      continue;
    }
    if (c != U'[') {
      Token t{Kind::kLiteral};
      t.literal = fold_separator(c);
      out.tokens_.push_back(t);
      continue;
    }
    Token t{Kind::kClass};
    t.first = static_cast<uint32_t>(out.ranges_.size());
    if (pos < pattern.size() && (pattern[pos] == '!' || pattern[pos] == '^')) {
      t.negated = true;
      ++pos;
    }
    bool closed = false;
    bool first_member = true;
    while (pos < pattern.size()) {
      size_t next = pos;
      const char32_t lo = unicode::next_code_point(pattern, next);
      if (lo == U']' && !first_member) {
        pos = next;
        closed = true;
        break;
      }
      first_member = false;
      pos = next;
      // "a-z" is a range unless the "-" is the last member ("[a-]").
      if (pos + 1 < pattern.size() && pattern[pos] == '-' && pattern[pos + 1] != ']') {
        size_t after = pos + 1;
        const char32_t hi = unicode::next_code_point(pattern, after);
        if (hi < lo) {
          return make_error("invalid glob pattern \"" + std::string(pattern) +
                            "\": reversed range at byte " + std::to_string(start));
        }
        out.ranges_.push_back(Range{lo, hi});
        pos = after;
      } else {
        out.ranges_.push_back(Range{lo, lo});
      }
    }
    if (!closed) {
      return make_error("invalid glob pattern \"" + std::string(pattern) +
                        "\": unclosed \"[\" at byte " + std::to_string(start));
    }
    t.count = static_cast<uint32_t>(out.ranges_.size()) - t.first;
    out.tokens_.push_back(t);
  }
  return out;
}

bool GlobPattern::class_matches(const Token& t, char32_t c) const {
  bool member = false;
  for (uint32_t i = t.first; i < t.first + t.count && !member; ++i) {
    const Range& r = ranges_[i];
    if (is_separator(c)) {
      member = (r.lo <= U'/' && U'/' <= r.hi) || (r.lo <= U'\\' && U'\\' <= r.hi);
    } else {
      member = r.lo <= c && c <= r.hi;
    }
  }
  return member != t.negated;
}

bool GlobPattern::token_matches(const Token& t, char32_t c) const {
  switch (t.kind) {
    case Kind::kLiteral:
      return t.literal == fold_separator(c);
    case Kind::kAnyOne:
      return true;
    case Kind::kClass:
      return class_matches(t, c);
    case Kind::kAnyRun:
      break;
  }
  return false;
}

bool GlobPattern::matches(std::string_view label) const {
  // Greedy match with one back-track point (the last star seen): correct for
  // globs because a star can absorb anything an earlier star could.
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t ti = 0;
  size_t li = 0;
  size_t star_ti = kNone;
  size_t star_li = 0;
  const size_t n = tokens_.size();
  while (li < label.size()) {
    if (ti < n && tokens_[ti].kind == Kind::kAnyRun) {
      star_ti = ti++;
      star_li = li;
      continue;
    }
    if (ti < n) {
      size_t next = li;
      const char32_t c = unicode::next_code_point(label, next);
      if (token_matches(tokens_[ti], c)) {
        ++ti;
        li = next;
        continue;
      }
    }
    if (star_ti == kNone) return false;
    // Let the last star absorb one more character and retry after it.
    unicode::next_code_point(label, star_li);
    li = star_li;
    ti = star_ti + 1;
  }
  while (ti < n && tokens_[ti].kind == Kind::kAnyRun) ++ti;
  return ti == n;
}

}  // namespace ovp
