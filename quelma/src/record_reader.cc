// File: record_reader.cc
// The strict reader of the stored record's JSON text. Other applications
// write this text, so the reader accepts exactly what the contract allows:
// a recognised key twice, a fraction where an integer belongs, or anything
// after the value makes the text unreadable. nlohmann's parser cannot tell
// duplicate keys apart, hence this small hand-written reader.
#include <cstdint>
#include <optional>
#include <string>

#include "decimal_int64.h"
#include "platform/text/unicode.h"
#include "quelma/record.h"
#include "record_rules.h"

namespace quelma {
namespace {

// Deepest nesting of an ignored member's value.
constexpr int kMaxIgnoredDepth = 128;

// A forward-only cursor over the text. Each parsing method starts at pos_ and moves it past what
// it accepts. Nothing rewinds it after a failure, so pos_ may then stand in the middle of a token
// and the caller must give up on the whole text, as read_object, read_array and
// parse_shared_record do. Callers skip white space themselves, except before skip_value, which
// does it.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  void skip_ws() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }
  bool at_end() const { return pos_ >= s_.size(); }
  char peek() const { return at_end() ? '\0' : s_[pos_]; }
  bool eat(char c) {
    // peek() gives '\0' at the end as well as for a real NUL byte, so the at_end() test is what
    // keeps pos_ from moving past the end.
    if (peek() != c || at_end()) return false;
    ++pos_;
    return true;
  }

  // A JSON string; escapes decoded. Fails on raw control characters, bad
  // escapes and unpaired surrogates.
  std::optional<std::string> string() {
    if (!eat('"')) return std::nullopt;
    std::string out;
    while (true) {
      if (at_end()) return std::nullopt;
      const auto c = static_cast<unsigned char>(s_[pos_++]);
      if (c == '"') return out;
      if (c < 0x20) return std::nullopt;
      if (c != '\\') {
        // Bytes from 0x80 up pass unchecked: parse_shared_record has already tested the whole text
        // for valid UTF-8.
        out += static_cast<char>(c);
        continue;
      }
      if (at_end()) return std::nullopt;
      switch (s_[pos_++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto unit = hex4();
          if (!unit) return std::nullopt;
          char32_t cp = *unit;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (!eat('\\') || !eat('u')) return std::nullopt;
            auto low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
            // Joins the pair into one code point: D83D and DE00 give 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
          }
          ovp::unicode::append_utf8(out, cp);
          break;
        }
        default:
          return std::nullopt;
      }
    }
  }

  // A JSON number token: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?.
  // Gives the token and whether it is an integer (no fraction, no exponent).
  std::optional<std::string_view> number(bool& integer) {
    const size_t start = pos_;
    eat('-');
    // A leading 0 ends the integer part. In 01 the token is 0 and the 1 stays behind, where the
    // caller finds neither a comma nor a closing bracket and fails.
    if (eat('0')) {
    } else if (digit()) {
      while (digit()) {}
    } else {
      return std::nullopt;
    }
    integer = true;
    if (eat('.')) {
      integer = false;
      if (!digit()) return std::nullopt;
      while (digit()) {}
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      integer = false;
      if (!eat('+')) eat('-');
      if (!digit()) return std::nullopt;
      while (digit()) {}
    }
    return s_.substr(start, pos_ - start);
  }

  // A JSON integer within [lo, hi].
  std::optional<int64_t> integer(int64_t lo, int64_t hi) {
    bool is_integer = false;
    auto token = number(is_integer);
    // 1.0 and 1e3 are refused here although their values are whole.
    if (!token || !is_integer) return std::nullopt;
    const bool negative = token->front() == '-';
    auto value = internal::decimal_int64(negative, negative ? token->substr(1) : *token);
    if (!value || *value < lo || *value > hi) return std::nullopt;
    return value;
  }

  // Any well-formed value whose nesting stays within `depth_left` levels.
  bool skip_value(int depth_left) {
    skip_ws();
    const char c = peek();
    if (c == '"') return string().has_value();
    if (c == '{' || c == '[') {
      // Bounds the recursion, and so the stack. A call with 128 admits 128 nested containers and
      // refuses the 129th, even an empty one; scalars still pass at 0.
      if (depth_left <= 0) return false;
      const char close = c == '{' ? '}' : ']';
      ++pos_;
      skip_ws();
      if (eat(close)) return true;
      while (true) {
        if (c == '{') {
          skip_ws();
          if (!string()) return false;
          skip_ws();
          if (!eat(':')) return false;
        }
        // After a comma another value must follow, so [1,] fails: the bracket starts no value and
        // number() refuses it.
        if (!skip_value(depth_left - 1)) return false;
        skip_ws();
        if (eat(close)) return true;
        if (!eat(',')) return false;
      }
    }
    if (c == 't') return literal("true");
    if (c == 'f') return literal("false");
    if (c == 'n') return literal("null");
    bool is_integer = false;
    return number(is_integer).has_value();
  }

 private:
  bool digit() {
    if (at_end() || s_[pos_] < '0' || s_[pos_] > '9') return false;
    ++pos_;
    return true;
  }
  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  std::optional<char32_t> hex4() {
    // pos_ never exceeds the size, so the subtraction cannot wrap.
    if (s_.size() - pos_ < 4) return std::nullopt;
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = s_[pos_++];
      v <<= 4;
      if (h >= '0' && h <= '9') v |= static_cast<char32_t>(h - '0');
      else if (h >= 'a' && h <= 'f') v |= static_cast<char32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') v |= static_cast<char32_t>(h - 'A' + 10);
      else return std::nullopt;
    }
    return v;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

// What has been read so far. updated_at may stay empty; the other three are set whenever
// read_object or read_array returns true.
struct Fields {
  std::optional<int64_t> v;
  std::optional<std::string> user_id;
  std::optional<std::string> refresh_token;
  std::optional<int64_t> updated_at;
};

bool read_field(Reader& r, int index, Fields& f) {
  r.skip_ws();
  switch (index) {
    // Versions 0 to 255 are read here, and parse_shared_record then refuses all but 1; 256 already
    // fails as a field.
    case 0: f.v = r.integer(0, 255); return f.v.has_value();
    case 1: f.user_id = r.string(); return f.user_id.has_value();
    case 2: f.refresh_token = r.string(); return f.refresh_token.has_value();
    default: f.updated_at = r.integer(INT64_MIN, INT64_MAX); return f.updated_at.has_value();
  }
}

int field_index(std::string_view key) {
  if (key == "v") return 0;
  if (key == "user_id") return 1;
  if (key == "refresh_token") return 2;
  if (key == "updated_at") return 3;
  return -1;
}

bool read_object(Reader& r, Fields& f) {
  bool seen[4] = {false, false, false, false};
  r.skip_ws();
  if (r.eat('}')) return false;  // no members: v, user_id, refresh_token missing
  while (true) {
    r.skip_ws();
    auto key = r.string();
    if (!key) return false;
    r.skip_ws();
    if (!r.eat(':')) return false;
    const int index = field_index(*key);
    if (index < 0) {
      if (!r.skip_value(kMaxIgnoredDepth)) return false;
    } else {
      // Tested before the value is read, so a repeated known key fails whatever its value.
      // Repeated unknown keys pass, here and inside skipped values.
      if (seen[index]) return false;
      seen[index] = true;
      if (!read_field(r, index, f)) return false;
    }
    r.skip_ws();
    if (r.eat('}')) break;
    if (!r.eat(',')) return false;
  }
  return seen[0] && seen[1] && seen[2];
}

// The same record by position: v, user_id, refresh_token and optionally updated_at. A closing
// bracket is accepted from index 3 on, after three values; [1] stops at index 1 and fails, and a
// fifth value fails the final bracket test.
bool read_array(Reader& r, Fields& f) {
  for (int index = 0; index < 4; ++index) {
    if (index > 0) {
      r.skip_ws();
      if (r.eat(']')) return index >= 3;
      if (!r.eat(',')) return false;
    }
    if (!read_field(r, index, f)) return false;
  }
  r.skip_ws();
  return r.eat(']');
}

}  // namespace

// Gives a record or nothing, without a reason. load_shared_record passes that nothing on just as
// it does when no entry is stored.
std::optional<SharedRecord> parse_shared_record(std::string_view json_text) {
  // Outside strings only ASCII is allowed; inside them, valid UTF-8 only.
  if (!ovp::unicode::is_valid_utf8(json_text)) return std::nullopt;
  Reader r(json_text);
  Fields f;
  r.skip_ws();
  if (r.eat('{')) {
    if (!read_object(r, f)) return std::nullopt;
  } else if (r.eat('[')) {
    if (!read_array(r, f)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  r.skip_ws();
  if (!r.at_end()) return std::nullopt;

  // The dereferences here and below rely on the reader having returned true, which means these
  // three fields are set.
  if (*f.v != 1) return std::nullopt;
  if (!shared_record_fields_valid(*f.user_id, *f.refresh_token)) return std::nullopt;
  SharedRecord record;
  record.v = 1;
  record.user_id = std::move(*f.user_id);
  record.refresh_token = std::move(*f.refresh_token);
  record.updated_at = f.updated_at.value_or(0);
  return record;
}

}  // namespace quelma
