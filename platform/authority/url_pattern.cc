// File: url_pattern.cc
// Constructor-string parsing, component compile and matching for UrlPattern.
#include "platform/authority/url_pattern.h"

#include <optional>

#include "platform/url/url.h"

namespace ovp {
namespace {

constexpr char kStarText[] = "*";

Error pattern_error(std::string_view source, std::string_view why) {
  return make_error("invalid URL pattern \"" + std::string(source) + "\": " + std::string(why));
}

// Position of the first unescaped character of `set` at or after `from`.
size_t find_unescaped(std::string_view text, std::string_view set, size_t from = 0) {
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
      continue;
    }
    if (set.find(text[i]) != std::string_view::npos) return i;
  }
  return std::string_view::npos;
}

size_t rfind_unescaped(std::string_view text, char c) {
  size_t found = std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
      continue;
    }
    if (text[i] == c) found = i;
  }
  return found;
}

bool ends_with_unescaped_star(std::string_view text) {
  if (text.empty() || text.back() != '*') return false;
  // Count the backslashes before the star: an odd count escapes it.
  size_t slashes = 0;
  for (size_t i = text.size() - 1; i > 0 && text[i - 1] == '\\'; --i) ++slashes;
  return slashes % 2 == 0;
}

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::string_view> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return std::nullopt;
}

bool host_has_empty_label(std::string_view host) {
  return host.empty() || host.front() == '.' || host.back() == '.' ||
         host.find("..") != std::string_view::npos;
}

}  // namespace

Result<UrlPattern::Component> UrlPattern::compile_component(Part part, std::string_view text) {
  Component c;
  std::string literal;
  bool in_brackets = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '\\') {
      if (i + 1 >= text.size()) return make_error("a trailing \"\\\" escapes nothing");
      // Scheme, host and port have no character worth escaping.
      if (part == kProtocol || part == kHostname || part == kPort) {
        return make_error("escapes are not allowed in the scheme, host or port");
      }
      ch = text[++i];
      literal += ch;
      c.text += '\\';
      c.text += ch;
      continue;
    }
    if (ch == '*') {
      if (i + 1 < text.size() && (text[i + 1] == '?' || text[i + 1] == '+')) {
        return make_error("wildcard modifiers are not supported");
      }
      // Consecutive stars are one wildcard.
      if (!(c.wildcard && c.text.back() == '*' && literal.empty())) {
        c.literals.push_back(std::move(literal));
      }
      literal.clear();
      c.wildcard = true;
      c.text += '*';
      continue;
    }
    if (ch == '(' || ch == ')' || ch == '{' || ch == '}') {
      return make_error("groups are not supported");
    }
    if (ch == ':' && !(part == kHostname && in_brackets)) {
      return make_error("named groups are not supported");
    }
    switch (part) {
      case kProtocol:
        ch = lower_ascii(ch);
        if (!(is_alpha(ch) || is_digit(ch) || ch == '+' || ch == '-' || ch == '.')) {
          return make_error("invalid scheme");
        }
        break;
      case kHostname:
        ch = lower_ascii(ch);
        if (ch == '[') in_brackets = true;
        if (ch == ']') in_brackets = false;
        if (!(is_alpha(ch) || is_digit(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '[' ||
              ch == ']' || (ch == ':' && in_brackets))) {
          return make_error("invalid host");
        }
        break;
      case kPort:
        if (!is_digit(ch)) return make_error("invalid port");
        break;
      default:
        if (static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7F) {
          return make_error("control or space characters must be escaped in the URL");
        }
        break;
    }
    literal += ch;
    c.text += ch;
  }
  if (in_brackets) return make_error("unclosed \"[\" in host");
  c.literals.push_back(std::move(literal));
  c.nonempty_runs = part == kHostname;
  return c;
}

Result<UrlPattern> UrlPattern::compile(std::string_view s) {
  UrlPattern p;
  p.source_.assign(s);

  // Scheme: up to the first ":".
  const size_t colon = find_unescaped(s, ":/?#");
  if (colon == std::string_view::npos || s[colon] != ':' || colon == 0) {
    return pattern_error(s, "a scheme is required");
  }
  std::optional<std::string_view> text[kPartCount];
  text[kProtocol] = s.substr(0, colon);
  std::string_view rest = s.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return pattern_error(s, "a host is required");
  rest.remove_prefix(2);

  // Authority: up to the first "/", "?" or "#".
  size_t auth_end = find_unescaped(rest, "/?#");
  if (auth_end == std::string_view::npos) auth_end = rest.size();
  std::string_view authority = rest.substr(0, auth_end);
  rest.remove_prefix(auth_end);

  const size_t at = rfind_unescaped(authority, '@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    const size_t pw = find_unescaped(userinfo, ":");
    text[kUsername] = userinfo.substr(0, pw);
    if (pw != std::string_view::npos) text[kPassword] = userinfo.substr(pw + 1);
    authority.remove_prefix(at + 1);
  }
  size_t host_end = 0;
  if (!authority.empty() && authority.front() == '[') {
    host_end = find_unescaped(authority, "]");
    if (host_end == std::string_view::npos) return pattern_error(s, "unclosed \"[\" in host");
    ++host_end;
    if (host_end < authority.size() && authority[host_end] != ':') {
      return pattern_error(s, "invalid host");
    }
  } else {
    host_end = find_unescaped(authority, ":");
    if (host_end == std::string_view::npos) host_end = authority.size();
  }
  text[kHostname] = authority.substr(0, host_end);
  if (host_end < authority.size()) text[kPort] = authority.substr(host_end + 1);
  if (text[kHostname]->empty()) return pattern_error(s, "a host is required");

  // Path, search and hash. A "?" straight after a wildcard would be a
  // modifier in the standard's syntax: refuse it rather than misread it.
  const size_t q = find_unescaped(rest, "?#");
  const size_t h = find_unescaped(rest, "#");
  text[kPathname] = rest.substr(0, q);
  if (q != std::string_view::npos && rest[q] == '?') {
    if (ends_with_unescaped_star(rest.substr(0, q))) {
      return pattern_error(s, "wildcard modifiers are not supported");
    }
    text[kSearch] = rest.substr(q + 1, h == std::string_view::npos ? std::string_view::npos : h - q - 1);
  }
  if (h != std::string_view::npos) text[kHash] = rest.substr(h + 1);

  // Defaults.
  if (!text[kUsername]) text[kUsername] = kStarText;
  if (!text[kPassword]) text[kPassword] = kStarText;
  if (!text[kPort]) text[kPort] = "";
  if (text[kPathname]->empty() || *text[kPathname] == "/") text[kPathname] = kStarText;
  if (!text[kSearch] || text[kSearch]->empty()) text[kSearch] = kStarText;
  if (!text[kHash] || text[kHash]->empty()) text[kHash] = kStarText;

  for (int i = 0; i < kPartCount; ++i) {
    auto part = compile_component(static_cast<Part>(i), *text[i]);
    if (!part) return pattern_error(s, part.error().message);
    p.parts_[i] = std::move(*part);
  }
  // The scheme's default port is spelled as no port, as URLs spell it.
  const Component& proto = p.parts_[kProtocol];
  if (!proto.wildcard) {
    if (auto def = default_port(proto.literals[0]); def && p.parts_[kPort].text == *def) {
      auto empty = compile_component(kPort, "");
      p.parts_[kPort] = std::move(*empty);
    }
  }
  const Component& port = p.parts_[kPort];
  if (!port.wildcard) {
    unsigned long value = 0;
    for (char ch : port.text) value = value * 10 + static_cast<unsigned long>(ch - '0');
    if (port.text.size() > 5 || value > 65535) return pattern_error(s, "invalid port");
  }
  return p;
}

bool UrlPattern::component_matches(const Component& c, std::string_view input) {
  const auto& lits = c.literals;
  if (!c.wildcard) return input == lits[0];
  const size_t gap = c.nonempty_runs ? 1 : 0;
  const std::string_view first = lits.front();
  const std::string_view last = lits.back();
  const size_t stars = lits.size() - 1;
  if (input.size() < first.size() + last.size() + gap * stars) return false;
  if (input.substr(0, first.size()) != first) return false;
  if (input.substr(input.size() - last.size()) != last) return false;
  size_t pos = first.size();
  const size_t end = input.size() - last.size();
  // Leftmost placement of each middle piece leaves the most room for the rest.
  for (size_t i = 1; i + 1 < lits.size(); ++i) {
    const std::string_view window = input.substr(0, end);
    const size_t f = window.find(lits[i], pos + gap);
    if (f == std::string_view::npos) return false;
    pos = f + lits[i].size();
  }
  return pos + gap <= end;
}

bool UrlPattern::matches(const Components& in) const {
  // A wildcard stands for whole labels: a host with an empty label (".a",
  // "a..b", "a.") only ever matches a pattern host spelled out in full.
  if (parts_[kHostname].wildcard && host_has_empty_label(in.part[kHostname])) return false;
  for (int i = 0; i < kPartCount; ++i) {
    if (!component_matches(parts_[i], in.part[i])) return false;
  }
  return true;
}

UrlPattern::Components UrlPattern::components_of(const Url& url, ComponentStorage& storage) {
  storage.pathname = url.pathname();
  storage.port = url.port_string();
  Components out;
  out.part[kProtocol] = url.scheme();
  out.part[kUsername] = url.username();
  out.part[kPassword] = url.password();
  out.part[kHostname] = url.host() ? std::string_view(*url.host()) : std::string_view();
  out.part[kPort] = storage.port;
  out.part[kPathname] = storage.pathname;
  out.part[kSearch] = url.query() ? std::string_view(*url.query()) : std::string_view();
  out.part[kHash] = url.fragment() ? std::string_view(*url.fragment()) : std::string_view();
  return out;
}

namespace {

bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || is_digit(c); }

// A decimal part of a dotted-quad IPv4 address as the URL parser writes it.
bool canonical_octet(std::string_view part) {
  if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
  unsigned value = 0;
  for (char c : part) {
    if (!is_digit(c)) return false;
    value = value * 10 + unsigned(c - '0');
  }
  return value <= 255;
}

// A host that the URL parser would write back unchanged: lower-case ASCII
// labels that are neither empty nor Punycode, or a canonical dotted quad. A
// last label that starts with a digit would make the parser read an IPv4
// number, so only the canonical quad passes then.
bool canonical_plain_host(std::string_view host) {
  if (host.empty()) return false;
  std::string_view labels[4];
  size_t count = 0;
  std::string_view last;
  size_t start = 0;
  while (true) {
    const size_t dot = host.find('.', start);
    const std::string_view label =
        host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.starts_with("xn--")) return false;
    for (char c : label) {
      if (!(is_lower_alnum(c) || c == '-')) return false;
    }
    if (count < 4) labels[count] = label;
    ++count;
    last = label;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (!is_digit(last.front())) return true;
  if (count != 4) return false;
  for (auto label : labels) {
    if (!canonical_octet(label)) return false;
  }
  return true;
}

}  // namespace

bool UrlPattern::origin_components(std::string_view text, Components& out) {
  std::string_view scheme;
  if (text.starts_with("https://")) {
    scheme = text.substr(0, 5);
  } else if (text.starts_with("http://")) {
    scheme = text.substr(0, 4);
  } else {
    return false;
  }
  std::string_view rest = text.substr(scheme.size() + 3);
  if (rest.ends_with('/')) rest.remove_suffix(1);
  const size_t colon = rest.find(':');
  const std::string_view host = rest.substr(0, colon);
  std::string_view port;
  if (colon != std::string_view::npos) {
    port = rest.substr(colon + 1);
    // No leading zero, in range, and not the scheme's default (which the
    // parser would drop): anything else takes the full parse.
    if (port.empty() || port.size() > 5 || port[0] == '0') return false;
    unsigned long value = 0;
    for (char c : port) {
      if (!is_digit(c)) return false;
      value = value * 10 + (unsigned long)(c - '0');
    }
    if (value > 65535 || port == default_port(scheme)) return false;
  }
  if (!canonical_plain_host(host)) return false;
  out.part[kProtocol] = scheme;
  out.part[kUsername] = {};
  out.part[kPassword] = {};
  out.part[kHostname] = host;
  out.part[kPort] = port;
  out.part[kPathname] = "/";
  out.part[kSearch] = {};
  out.part[kHash] = {};
  return true;
}

bool UrlPattern::matches(const Url& url) const {
  ComponentStorage storage;
  return matches(components_of(url, storage));
}

bool UrlPattern::matches(std::string_view url_text) const {
  auto url = Url::parse(url_text);
  return url && matches(*url);
}

}  // namespace ovp
