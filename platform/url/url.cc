// File: url.cc
// The basic URL parser's state machine, the serialiser and the accessors.
#include "platform/url/url.h"

#include "platform/text/unicode.h"
#include "platform/url/url_internal.h"

namespace ovp {
namespace {

using url_detail::EncodeSet;

// Turns URL text into a Url and answers questions about the result. Url::parse cleans the input
// and hands it to a UrlParser, whose run() moves an index over the bytes and fills the parts of
// one Url state by state. A state may step the index back so that the next one reads the same
// byte, and the end of input is handled like a byte, so pending text is flushed. Once the parts
// are complete, reserialize() builds href_ from them; the other accessors here work from the
// stored parts.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// Accepts "C|" as well as "C:". kPath rewrites the bar when it stores the first segment of a file
// path, so shorten_path only has to test for the normalised form.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// The letter has to be a whole segment: "C|", "C:/x" and "C:?q" match, but "C:x" does not, because
// its third byte is no delimiter.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Only `a` is lowered, so `b` has to be lower case already.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

// A percent-encoded dot counts as a dot, so ".%2E" climbs one level in kPath just as ".." does.
bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

// Strips leading and trailing C0 controls and spaces, then drops every tab,
// line feed and carriage return; invalid UTF-8 becomes U+FFFD first.
std::string clean_input(std::string_view raw) {
  // Pure ASCII is valid UTF-8 already, so this scan spares it the ICU check.
  bool ascii = true;
  for (char c : raw) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string valid;
  if (!ascii && !unicode::is_valid_utf8(raw)) valid = unicode::to_valid_utf8(raw);
  // An empty `valid` means that no repair was needed, since repaired text holds at least one
  // U+FFFD. `s` is a view into `raw` or `valid`, so both have to stay unchanged until the copy
  // below is done.
  std::string_view s = valid.empty() ? raw : std::string_view(valid);
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  std::string out;
  out.reserve(s.size());
  // Copies the stretch before each match and skips that one byte, so "ht\ntp" becomes "http". With
  // no match left, `cut` is npos and substr takes the whole rest.
  while (!s.empty()) {
    size_t cut = s.find_first_of("\t\n\r");
    out.append(s.substr(0, cut));
    if (cut == std::string_view::npos) break;
    s.remove_prefix(cut + 1);
  }
  return out;
}

Error invalid(const char* reason) { return Error{std::string("Invalid URL: ") + reason}; }

}  // namespace

// The state machine of the basic URL parser, run once per parse.
class UrlParser {
 public:
  // `base` is kept as a bare pointer and has to outlive run(). Null means that there is nothing to
  // resolve a relative reference against.
  UrlParser(std::string input, const Url* base) : in_(std::move(input)), base_(base) {}

  Result<Url> run();

 private:
  enum class State {
    kSchemeStart, kScheme, kNoScheme, kSpecialRelativeOrAuthority, kPathOrAuthority,
    kRelative, kRelativeSlash, kSpecialAuthoritySlashes, kSpecialAuthorityIgnoreSlashes,
    kAuthority, kHost, kPort, kFile, kFileSlash, kFileHost, kPathStart, kPath,
    kOpaquePath, kQuery, kFragment,
  };

  int at(std::ptrdiff_t i) const {
    // The cast keeps bytes from 0x80 up in the range 128 to 255, so none of them can equal kEof.
    // Positions outside the input also give kEof, which lets states look at p + 1 without a check.
    return i >= 0 && static_cast<size_t>(i) < in_.size() ? static_cast<unsigned char>(in_[i])
                                                         : kEof;
  }
  std::string_view rest_from(std::ptrdiff_t i) const {
    return static_cast<size_t>(i) < in_.size() ? std::string_view(in_).substr(i)
                                               : std::string_view();
  }
  bool special() const { return special_; }
  // The end of the authority, its host or its port.
  bool ends_authority(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  }
  // At "?" or "#", starts the query or the fragment; false for any other c.
  bool start_query_or_fragment(int c, State& state) {
    if (c == '?') {
      // An empty string, not an absent one, records that the "?" was there: "x:?" keeps it in
      // href(), while search() gives "". kQuery and kFragment also dereference these optionals, so
      // they have to be set before the state changes.
      url_.query_ = "";
      state = State::kQuery;
    } else if (c == '#') {
      url_.fragment_ = "";
      state = State::kFragment;
    } else {
      return false;
    }
    return true;
  }
  // The parser writes scheme_ only through here, which keeps special_ in step with it. Setting
  // scheme_ directly would leave backslash and host handling on the old answer.
  void set_scheme(std::string scheme) {
    url_.scheme_ = std::move(scheme);
    special_ = is_special_scheme(url_.scheme_);
  }
  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 &&
        is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  std::string in_;
  const Url* base_;
  Url url_;
  bool special_ = false;
};

Result<Url> UrlParser::run() {
  State state = State::kSchemeStart;
  // Holds the part being read: scheme, authority, host, port or path segment. Each state leaves it
  // empty for the next, except when a file host turns out to be a drive letter.
  std::string buffer;
  buffer.reserve(in_.size());
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  std::string query_buffer;

  // The index is signed because states step back, even to -1. The ++p after each pass means that
  // "--p" shows the same byte to the next state, and that "p = -1" restarts at byte 0.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::kSchemeStart:
        if (is_alpha(c)) {
          buffer += lower(c);
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --p;
        }
        break;

      case State::kScheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += lower(c);
        } else if (c == ':') {
          set_scheme(std::move(buffer));
          buffer.clear();
          // Tested first because "file" is special too and would otherwise be sent to the
          // authority states.
          if (url_.scheme_ == "file") {
            state = State::kFile;
          } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            url_.opaque_path_ = true;
            state = State::kOpaquePath;
          }
        } else {
          // Not a scheme after all: start over without one.
          buffer.clear();
          set_scheme("");
          state = State::kNoScheme;
          p = -1;
        }
        break;

      case State::kNoScheme:
        // A base with an opaque path, such as "mailto:x", has no segments to resolve against. Only
        // a reference that starts with "#" works there; it keeps the path and query and replaces
        // the fragment.
        if (!base_ || (base_->opaque_path_ && c != '#')) return invalid("no scheme");
        if (base_->opaque_path_ && c == '#') {
          set_scheme(base_->scheme_);
          url_.opaque_path_ = true;
          url_.opaque_path_text_ = base_->opaque_path_text_;
          url_.query_ = base_->query_;
          url_.fragment_ = "";
          state = State::kFragment;
        } else if (base_->scheme_ != "file") {
          state = State::kRelative;
          --p;
        } else {
          state = State::kFile;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        // Has to come before the test below, because special() decides whether a backslash counts
        // as a slash.
        set_scheme(base_->scheme_);
        if (c == '/' || (special() && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          copy_authority_from_base();
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (!start_query_or_fragment(c, state) && c != kEof) {
            url_.query_.reset();
            shorten_path();
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          copy_authority_from_base();
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          // Only the last "@" ends the credentials. An earlier one turns out to be part of them
          // and is put back in escaped form: "a@b@h" gives the user name "a%40b" and the host "h".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            // The first ":" separates name and password and is dropped; later ones are data. The
            // flag outlives this loop, so for "a:b@c@h" the text "%40c" is added to the password
            // "b".
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            url_detail::append_percent_encoded(
                password_token_seen ? url_.password_ : url_.username_,
                static_cast<unsigned char>(b), EncodeSet::kUserinfo);
          }
          buffer.clear();
        } else if (ends_authority(c)) {
          if (at_sign_seen && buffer.empty()) return invalid("credentials without a host");
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kHost: {
        // Colons inside brackets belong to an IPv6 literal, so "[::1]:80" is split at its last
        // colon only.
        const bool port_follows = c == ':' && !inside_brackets;
        if (port_follows || ends_authority(c)) {
          // A port needs a host before it; so does every special URL.
          if (buffer.empty() && (port_follows || special())) return invalid("empty host");
          auto host = url_detail::parse_host(buffer, !special());
          if (!host) return invalid("bad host");
          url_.host_ = std::move(*host);
          buffer.clear();
          if (port_follows) {
            state = State::kPort;
          } else {
            state = State::kPathStart;
            --p;
          }
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;
      }

      case State::kPort:
        if (is_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (ends_authority(c)) {
          if (!buffer.empty()) {
            uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<uint32_t>(d - '0');
              // Tested after each digit, so `port` is at most 65535 before the next step and
              // cannot overflow however many digits follow. Leading zeros do no harm: "0080" is
              // 80.
              if (port > 65535) return invalid("port out of range");
            }
            if (default_port(url_.scheme_) == port) {
              url_.port_.reset();
            } else {
              url_.port_ = static_cast<uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::kPathStart;
          --p;
        } else {
          return invalid("bad port");
        }
        break;

      case State::kFile:
        // Coming from kNoScheme, only the base has said "file" so far, so the scheme has to be set
        // here.
        set_scheme("file");
        url_.host_ = "";
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base_ && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (!start_query_or_fragment(c, state) && c != kEof) {
            url_.query_.reset();
            if (!starts_with_windows_drive_letter(rest_from(p))) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base_ && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(rest_from(p)) && !base_->path_.empty() &&
                is_normalized_windows_drive_letter(base_->path_[0])) {
              url_.path_.push_back(base_->path_[0]);
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // A drive letter, not a host: the path state takes the buffer.
            state = State::kPath;
          } else if (buffer.empty()) {
            url_.host_ = "";
            state = State::kPathStart;
          } else {
            auto host = url_detail::parse_host(buffer, false);
            if (!host) return invalid("bad host");
            if (*host == "localhost") host->clear();
            url_.host_ = std::move(*host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kPathStart:
        if (special()) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (!start_query_or_fragment(c, state) && c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath: {
        const bool slash = c == '/' || (special() && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          // When the path ends in a dot segment, an empty segment takes its place to keep the
          // trailing slash: "/a/b/.." gives "/a/", while "/a/../b" gives "/b".
          if (is_double_dot(buffer)) {
            shorten_path();
            if (!slash) url_.path_.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url_.path_.emplace_back();
          } else if (!is_single_dot(buffer)) {
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url_.path_.push_back(buffer);
          }
          buffer.clear();
          // The result is not needed: after a slash the state stays kPath for the next segment,
          // and at the end the loop stops.
          start_query_or_fragment(c, state);
        } else {
          url_detail::append_percent_encoded(buffer, static_cast<unsigned char>(c),
                                             EncodeSet::kPath);
        }
        break;
      }

      case State::kOpaquePath:
        if (!start_query_or_fragment(c, state) && c != kEof) {
          url_detail::append_percent_encoded(url_.opaque_path_text_,
                                             static_cast<unsigned char>(c),
                                             EncodeSet::kC0Control);
        }
        break;

      case State::kQuery:
        if (c == '#' || c == kEof) {
          // The query was gathered raw and is encoded here in one go, with a set that depends on
          // the scheme. The end of input has to come through here too, or a query without a
          // fragment would be lost.
          url_detail::append_percent_encoded(
              *url_.query_, query_buffer,
              special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
          query_buffer.clear();
          if (c == '#') {
            url_.fragment_ = "";
            state = State::kFragment;
          }
        } else {
          query_buffer += static_cast<char>(c);
        }
        break;

      case State::kFragment:
        if (c != kEof) {
          url_detail::append_percent_encoded(*url_.fragment_, static_cast<unsigned char>(c),
                                             EncodeSet::kFragment);
        }
        break;
    }
    // Ends only after a state has handled kEof. A state that stepped back leaves p below the size,
    // so the next state gets to see kEof as well.
    if (p >= static_cast<std::ptrdiff_t>(in_.size())) break;
  }
  url_.reserialize();
  // Moves the result out, so a parser is good for one run. href_ has to be built before this.
  return std::move(url_);
}

Result<Url> Url::parse(std::string_view input, const Url* base) {
  UrlParser parser(clean_input(input), base);
  return parser.run();
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::string Url::pathname() const {
  if (opaque_path_) return opaque_path_text_;
  std::string out;
  // Each segment brings its own leading slash, so an empty last segment shows as a trailing slash
  // and an empty list gives "".
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::host_and_port() const {
  if (!host_) return "";
  return port_ ? *host_ + ":" + std::to_string(*port_) : *host_;
}

std::string Url::search() const { return query_ && !query_->empty() ? "?" + *query_ : ""; }

std::string Url::hash() const {
  return fragment_ && !fragment_->empty() ? "#" + *fragment_ : "";
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL carries the origin of the http(s) URL inside it.
    auto inner = Url::parse(pathname());
    // The recursion ends after one step, because the inner scheme is http or https and no longer
    // blob.
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    return scheme_ + "://" + host_and_port();
  }
  return "null";
}

void Url::reserialize() {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += '@';
    }
    out += host_and_port();
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Keeps "//" at the start of the path from reading as an authority.
    out += "/.";
  }
  out += pathname();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  href_ = std::move(out);
}

}  // namespace ovp
