// File: url.h
// The session hand-off address: PLATFORM_BASE "/api/sso/session?ticket=" ... "&next=" ...
#pragma once

#include <string>
#include <string_view>

namespace quelma {

// Every byte but A-Z a-z 0-9 "-._~" becomes "%XX" (upper-case hex).
std::string percent_encode(std::string_view text);

// The path, query and fragment of an address, without tab, line feed and
// carriage return, never beginning with "//" or "/\": a browser reads it as
// a path on the host it is resolved against.
std::string normalize_next(std::string_view address);

// PLATFORM_BASE + "/api/sso/session?ticket=" + enc(ticket) + "&next=" + enc(next).
std::string session_url(std::string_view ticket, std::string_view next_path);

}  // namespace quelma
