// File: url_pattern.h
// URL patterns from constructor strings of the WHATWG URL Pattern standard
// (https://urlpattern.spec.whatwg.org/), as far as origin patterns need:
// literal text and "*" wildcards per component, "\" escapes one character.
//
//   "https://app.example"        scheme and host; default port only
//   "https://*.example"          one or more labels, then ".example"
//   "https://127.0.0.1:27443"    explicit port
//
// After parsing, missing username and password are "*"; a missing port is ""
// (the scheme's default port only); search and hash are "*" when absent or
// empty; the pathname is "*" when absent, empty or exactly "/". Named groups,
// regular-expression groups and modifiers are refused at compile time.
// Matching is case-sensitive on the URL's serialised components, so the host
// compares in its lower-case ASCII form.
//
//   auto p = ovp::UrlPattern::compile("https://*.example");
//   if (p && p->matches("https://a.example/x?y")) { ... }
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace ovp {

class Url;

class UrlPattern {
 public:
  enum Part { kProtocol, kUsername, kPassword, kHostname, kPort, kPathname, kSearch, kHash, kPartCount };

  // The components of a parsed URL as the pattern compares them (views into
  // storage the caller keeps alive).
  struct Components {
    std::string_view part[kPartCount];
  };

  // Compiles a constructor string. Fails for a string without a scheme or
  // host, an invalid port, unsupported syntax or a bad escape.
  static Result<UrlPattern> compile(std::string_view constructor_string);

  // Parses `url_text` as a URL and matches it; false when it does not parse.
  bool matches(std::string_view url_text) const;
  bool matches(const Url& url) const;
  // Allocates nothing.
  bool matches(const Components& components) const;

  // Owns the pieces that a Url hands out by value.
  struct ComponentStorage {
    std::string pathname;
    std::string port;
  };
  // The components of `url`, viewing `url` and `storage`.
  static Components components_of(const Url& url, ComponentStorage& storage);

  // The components of a web origin in the form browsers serialise it,
  // "http(s)://host[:port]" with an optional "/", read without a URL parse
  // (views into `text`). False for any other form; the caller then parses the
  // text as a URL. When true, the components equal those of the parsed URL.
  static bool origin_components(std::string_view text, Components& out);

  // The text the pattern was compiled from.
  const std::string& source() const { return source_; }
  // The processed pattern text of one component ("*", "", "app.example").
  const std::string& component_text(Part part) const { return parts_[part].text; }

 private:
  struct Component {
    std::string text;                   // processed pattern text
    std::vector<std::string> literals;  // pieces between wildcards
    bool wildcard = false;              // any "*" at all
    bool nonempty_runs = false;         // each "*" must match one or more characters
  };

  static Result<Component> compile_component(Part part, std::string_view text);
  static bool component_matches(const Component& c, std::string_view input);

  std::string source_;
  Component parts_[kPartCount];
};

}  // namespace ovp
