// File: url.h
// A WHATWG URL parser and serialiser (https://url.spec.whatwg.org/), with
// host names turned to ASCII by ICU's UTS #46. Its answers match those of
// the browser engines' `URL`; tests/unit/platform/url compares it with Node's.
//
//   auto u = ovp::Url::parse("HTTPS://App.Example/a/../b?q#f");
//   if (u) { u->href();  // "https://app.example/b?q#f" }
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace ovp {

class Url {
 public:
  // Parses `input` against an optional `base`. Fails with a short reason
  // ("Invalid URL") when the standard's parser returns failure.
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);

  // The serialisation ("href").
  const std::string& href() const { return href_; }

  // The scheme without its ":", lower case ("https").
  const std::string& scheme() const { return scheme_; }
  bool is_special() const;
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // The serialised host, or nothing for a URL without one.
  const std::optional<std::string>& host() const { return host_; }
  std::optional<uint16_t> port() const { return port_; }
  // The path as serialised ("/a/b", or an opaque path).
  std::string pathname() const;
  // Without the leading "?" / "#"; nothing when absent.
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // Node-style accessors: "https:", "?q" or "", "#f" or "", "host:port", ...
  std::string protocol() const { return scheme_ + ":"; }
  std::string host_and_port() const;
  std::string hostname() const { return host_.value_or(""); }
  std::string port_string() const { return port_ ? std::to_string(*port_) : ""; }
  std::string search() const;
  std::string hash() const;
  // The ASCII serialisation of the origin; "null" for opaque origins.
  std::string origin() const;

  bool operator==(const Url& other) const { return href_ == other.href_; }

 private:
  friend class UrlParser;
  void reserialize();

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<uint16_t> port_;
  bool opaque_path_ = false;
  std::string opaque_path_text_;
  std::vector<std::string> path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::string href_;
};

}  // namespace ovp
