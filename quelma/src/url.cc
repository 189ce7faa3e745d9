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
  // A browser drops every tab, line feed and carriage return of an address
  // before it reads it, so "/\t/evil" is "//evil" to it: drop them here too.
  std::string text;
  for (char c : ovp::unicode::trim_white_space(address)) {
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  }
  std::string_view rest = text;
  if (const size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    rest.remove_prefix(scheme_end + 3);
  }
  // The path, query and fragment start at the first "/", "?" or "#".
  const size_t cut = rest.find_first_of("/?#");
  std::string_view tail = cut == std::string_view::npos ? std::string_view() : rest.substr(cut);
  // Never "//" or "/\" at the start: either names another host, since in an
  // https address a backslash is a slash. Further in, a backslash stays.
  if (!tail.empty() && tail.front() == '/') {
    tail.remove_prefix(1);
    while (!tail.empty() && (tail.front() == '/' || tail.front() == '\\')) tail.remove_prefix(1);
  }
  std::string next;
  next.reserve(1 + tail.size());
  next += '/';
  next.append(tail);
  return next;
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
