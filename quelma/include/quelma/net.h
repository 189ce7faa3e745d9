// File: net.h
// The platform's sign-in calls under PLATFORM_BASE: refresh, ticket,
// client session and logout. Blocking; each call uses the context's client.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/expected.h"
#include "platform/net/http_client.h"

namespace quelma {

enum class NetError { kRefused, kUnavailable, kBadReply };

struct ClientSession {
  std::string user_id;
  std::string token;
  std::string refresh_token;
};

struct RefreshedSession {
  std::string token;
  std::string refresh_token;
};

template <class T>
using NetResult = ovp::Expected<T, NetError>;

// The sign-in client (4 s connect, 8 s request time-out, the sign-in
// User-Agent), or the fallback client when that cannot be built.
std::shared_ptr<ovp::HttpClient> signin_http_client();

NetResult<RefreshedSession> refresh_session(ovp::HttpClient& client, std::string_view refresh_token);
NetResult<std::string> mint_ticket(ovp::HttpClient& client, std::string_view access_token);
NetResult<ClientSession> fetch_client_session(ovp::HttpClient& client, std::string_view ticket);
void logout_everywhere(ovp::HttpClient& client, std::string_view refresh_token);

// A request body: compact, keys in byte order, minimal escapes.
std::string compact_json_body(const nlohmann::json& object);

}  // namespace quelma
