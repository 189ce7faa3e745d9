// File: url.cc
// The session hand-off address and its two helpers. Pure functions.
#include "quelma/url.h"

#include "orvex/build_settings.h"
#include "platform/text/unicode.h"

namespace quelma {

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string normalize_next(std::string_view address) {
  std::string_view rest = ovp::unicode::trim_white_space(address);
  if (const size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    rest.remove_prefix(scheme_end + 3);
  }
  std::string next;
  const size_t cut = rest.find_first_of("/?#");
  if (cut == std::string_view::npos) {
    next = "/";
  } else if (rest[cut] == '/') {
    next = std::string(rest.substr(cut));
  } else {
    next.reserve(rest.size() - cut + 1);
    next += '/';
    next.append(rest.substr(cut));
  }
  // Never "//...": that would name another host.
  size_t slashes = 0;
  while (next.size() - slashes >= 2 && next[slashes] == '/' && next[slashes + 1] == '/') ++slashes;
  next.erase(0, slashes);
  return next.empty() ? "/" : next;
}

std::string session_url(std::string_view ticket, std::string_view next_path) {
  std::string url = orvex::build::kPlatformBase;
  url += "/api/sso/session?ticket=";
  url += percent_encode(ticket);
  url += "&next=";
  url += percent_encode(next_path);
  return url;
}

}  // namespace quelma
