// File: net.cc
// The sign-in client and the platform's four sign-in calls: request bodies,
// the shared answer reader and the member checks of each answer.
#include "quelma/net.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "orvex/build_settings.h"

#include "json_text.h"

namespace quelma {
namespace {

constexpr auto SIGNIN_CONNECT_TIMEOUT = std::chrono::milliseconds(4000);
constexpr auto SIGNIN_REQUEST_TIMEOUT = std::chrono::milliseconds(8000);
constexpr char SIGNIN_USER_AGENT[] = "OrvexDesktop-Signin/0.1.0";
constexpr size_t MIN_TICKET_BYTES = 16;

void append_value(std::string& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      // nlohmann keeps members in a std::map<std::string, ...>: byte order.
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, key);
        out.push_back(':');
        append_value(out, member);
      }
      out.push_back('}');
      break;
    }
    case nlohmann::json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        append_value(out, element);
      }
      out.push_back(']');
      break;
    }
    case nlohmann::json::value_t::string:
      append_json_string(out, value.get_ref<const std::string&>());
      break;
    default:
      // Literals and numbers hold no strings, so dump() cannot throw here.
      out += value.dump();
      break;
  }
}

// The answer's JSON value, or why it cannot be used. Releases `response`
// on every path.
NetResult<nlohmann::json> read_json_reply(std::unique_ptr<ovp::HttpResponse> response,
                                          std::chrono::milliseconds timeout) {
  const long status = response->status();
  if (status == 401 || status == 403) return ovp::unexpected(NetError::kRefused);
  if (status < 200 || status > 299) return ovp::unexpected(NetError::kUnavailable);
  auto body = response->read_body(timeout);
  response.reset();
  if (!body) return ovp::unexpected(NetError::kBadReply);
  // nlohmann would skip a byte-order mark; it is not JSON white space.
  if (body->rfind("\xEF\xBB\xBF", 0) == 0) return ovp::unexpected(NetError::kBadReply);
  // Strict: exactly one value, valid UTF-8; a repeated key keeps its last value.
  nlohmann::json value = nlohmann::json::parse(*body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return ovp::unexpected(NetError::kBadReply);
  return value;
}

// Sends a POST with `body` to PLATFORM_BASE + `path` and waits for the head.
ovp::Result<std::unique_ptr<ovp::HttpResponse>> post(ovp::HttpClient& client, const char* path,
                                                     const nlohmann::json& body,
                                                     std::optional<std::string> authorization = std::nullopt) {
  ovp::HttpRequest request;
  request.method = "POST";
  request.url = std::string(orvex::build::kPlatformBase) + path;
  request.body = compact_json_body(body);
  request.headers.push_back({"Content-Type", "application/json", false});
  if (authorization) request.headers.push_back({"Authorization", std::move(*authorization), true});
  return client.send(request);
}

NetResult<nlohmann::json> call(ovp::HttpClient& client, const char* path, const nlohmann::json& body,
                               std::optional<std::string> authorization = std::nullopt) {
  auto response = post(client, path, body, std::move(authorization));
  if (!response) return ovp::unexpected(NetError::kUnavailable);
  return read_json_reply(std::move(*response), client.config().request_timeout);
}

// The member `name` of `object` when it is a JSON string.
const std::string* string_member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

}  // namespace

std::string compact_json_body(const nlohmann::json& object) {
  std::string out;
  append_value(out, object);
  return out;
}

std::shared_ptr<ovp::HttpClient> signin_http_client() {
  ovp::HttpClientConfig config;
  config.connect_timeout = SIGNIN_CONNECT_TIMEOUT;
  config.user_agent = SIGNIN_USER_AGENT;
  config.request_timeout = SIGNIN_REQUEST_TIMEOUT;
  // Empty in a release build: the system store only.
  config.ca_file = orvex::build::kTestCaFile;
  if (auto client = make_http_client(config)) return std::move(*client);
  ovp::HttpClientConfig fallback_config;
  fallback_config.ca_file = config.ca_file;
  if (auto fallback = make_http_client(fallback_config)) return std::move(*fallback);
  std::fputs("fatal: the sign-in HTTP client cannot be built\n", stderr);
  std::abort();
}

NetResult<RefreshedSession> refresh_session(ovp::HttpClient& client, std::string_view refresh_token) {
  nlohmann::json body = nlohmann::json::object();
  body["refreshToken"] = std::string(refresh_token);
  auto reply = call(client, "/api/auth/refresh", body);
  if (!reply) return ovp::unexpected(reply.error());
  const std::string* token = string_member(*reply, "token");
  if (!token) return ovp::unexpected(NetError::kBadReply);
  const std::string* refresh = string_member(*reply, "refreshToken");
  if (!refresh) return ovp::unexpected(NetError::kBadReply);
  return RefreshedSession{*token, *refresh};
}

NetResult<std::string> mint_ticket(ovp::HttpClient& client, std::string_view access_token) {
  nlohmann::json body = nlohmann::json::object();
  body["panel"] = "ruvo-desktop";
  auto reply = call(client, "/api/sso/ticket", body, "Bearer " + std::string(access_token));
  if (!reply) return ovp::unexpected(reply.error());
  const std::string* ticket = string_member(*reply, "ticket");
  if (!ticket || ticket->size() < MIN_TICKET_BYTES) return ovp::unexpected(NetError::kBadReply);
  return *ticket;
}

NetResult<ClientSession> fetch_client_session(ovp::HttpClient& client, std::string_view ticket) {
  nlohmann::json body = nlohmann::json::object();
  body["ticket"] = std::string(ticket);
  auto reply = call(client, "/api/sso/client-session", body);
  if (!reply) return ovp::unexpected(reply.error());
  if (!reply->is_object()) return ovp::unexpected(NetError::kBadReply);
  const auto user = reply->find("user");
  if (user == reply->end() || !user->is_object()) return ovp::unexpected(NetError::kBadReply);
  const std::string* id = string_member(*user, "id");
  if (!id || id->empty()) return ovp::unexpected(NetError::kBadReply);
  const std::string* token = string_member(*reply, "token");
  if (!token) return ovp::unexpected(NetError::kBadReply);
  const std::string* refresh = string_member(*reply, "refreshToken");
  if (!refresh) return ovp::unexpected(NetError::kBadReply);
  return ClientSession{*id, *token, *refresh};
}

void logout_everywhere(ovp::HttpClient& client, std::string_view refresh_token) {
  nlohmann::json body = nlohmann::json::object();
  body["everywhere"] = true;
  body["refreshToken"] = std::string(refresh_token);
  // Released at once, unread; every outcome is ignored.
  auto response = post(client, "/api/auth/logout", body);
  (void)response;
}

}  // namespace quelma
