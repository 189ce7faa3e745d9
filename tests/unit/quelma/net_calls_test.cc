// File: net_calls_test.cc
// The four sign-in calls against the loopback platform on 127.0.0.1:27443:
// the exact requests on the wire and every way an answer can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "orvex/build_settings.h"
#include "quelma/net.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/stub_process.h"

namespace {

using quelma::NetError;

constexpr char kRefresh[] = "POST /api/auth/refresh";
constexpr char kTicket[] = "POST /api/sso/ticket";
constexpr char kSession[] = "POST /api/sso/client-session";
constexpr char kLogout[] = "POST /api/auth/logout";

const char* name_of(NetError e) {
  switch (e) {
    case NetError::kRefused: return "Refused";
    case NetError::kUnavailable: return "Unavailable";
    case NetError::kBadReply: return "BadReply";
  }
  return "?";
}

// The outcome of a call: its error, or nothing on success.
template <class T>
std::optional<NetError> outcome(const quelma::NetResult<T>& r) {
  if (r) return std::nullopt;
  return r.error();
}

std::string show(std::optional<NetError> e) { return e ? name_of(*e) : "ok"; }

// The head's header lines exactly as sent, sorted.
std::vector<std::string> header_lines(const std::string& raw_head) {
  std::vector<std::string> lines;
  std::string::size_type at = raw_head.find("\r\n");
  while (at != std::string::npos) {
    const auto next = raw_head.find("\r\n", at + 2);
    if (next == std::string::npos || next == at + 2) break;
    lines.push_back(raw_head.substr(at + 2, next - at - 2));
    at = next;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// raw_head carries one character per byte; back to the bytes.
std::string latin1_bytes(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80 || i + 1 >= utf8.size()) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F)));
    }
  }
  return out;
}

std::string request_line(const std::string& raw_head) { return raw_head.substr(0, raw_head.find("\r\n")); }

class NetCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_STREQ(orvex::build::kPlatformBase, "https://127.0.0.1:27443");
    auto started = ovtest::StubProcess::start({});
    ASSERT_TRUE(started) << started.error().message;
    stub_ = std::move(*started);
    client_ = quelma::signin_http_client();
    ASSERT_TRUE(client_);
  }

  void script(const std::string& route, const nlohmann::json& answer) {
    ASSERT_TRUE(stub_->configure({{route, answer}}));
  }

  nlohmann::json requests() {
    auto seen = stub_->requests();
    EXPECT_TRUE(seen) << seen.error().message;
    return seen ? *seen : nlohmann::json::array();
  }

  // Runs the call behind `route` with a fixed argument.
  std::optional<NetError> run(const std::string& route) {
    if (route == kRefresh) return outcome(quelma::refresh_session(*client_, "rt"));
    if (route == kTicket) return outcome(quelma::mint_ticket(*client_, "at"));
    return outcome(quelma::fetch_client_session(*client_, "ticket-0123456789"));
  }

  std::unique_ptr<ovtest::StubProcess> stub_;
  std::shared_ptr<ovp::HttpClient> client_;
};

// Bodies go over as base64, so they may hold any bytes.
nlohmann::json answer(int status, const std::string& body) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  for (size_t i = 0; i < body.size(); i += 3) {
    uint32_t n = static_cast<unsigned char>(body[i]) << 16;
    if (i + 1 < body.size()) n |= static_cast<unsigned char>(body[i + 1]) << 8;
    if (i + 2 < body.size()) n |= static_cast<unsigned char>(body[i + 2]);
    b64.push_back(kAlphabet[(n >> 18) & 63]);
    b64.push_back(kAlphabet[(n >> 12) & 63]);
    b64.push_back(i + 1 < body.size() ? kAlphabet[(n >> 6) & 63] : '=');
    b64.push_back(i + 2 < body.size() ? kAlphabet[n & 63] : '=');
  }
  return {{"status", status}, {"body_base64", b64}};
}

TEST_F(NetCallsTest, EachRequestIsExactlyAsSpecifiedOnTheWire) {
  const std::string ok_session = R"({"user":{"id":"u"},"token":"t","refreshToken":"r"})";
  script(kRefresh, answer(200, R"({"token":"t","refreshToken":"r"})"));
  script(kTicket, answer(200, R"({"ticket":"0123456789abcdef"})"));
  script(kSession, answer(200, ok_session));
  script(kLogout, answer(200, "{}"));

  const std::string odd = "a\"b\\c\n\x01\xc3\xa9/";  // escapes, a control, non-ASCII, solidus
  const std::string odd_json = "a\\\"b\\\\c\\n\\u0001\xc3\xa9/";
  ASSERT_TRUE(quelma::refresh_session(*client_, odd));
  ASSERT_TRUE(quelma::mint_ticket(*client_, "tok\t\xc3\xa9"));
  ASSERT_TRUE(quelma::mint_ticket(*client_, ""));
  ASSERT_TRUE(quelma::fetch_client_session(*client_, odd));
  quelma::logout_everywhere(*client_, odd);

  struct Expect {
    std::string path;
    std::string body;
    std::optional<std::string> authorization;
  };
  const Expect expected[] = {
      {"/api/auth/refresh", "{\"refreshToken\":\"" + odd_json + "\"}", std::nullopt},
      {"/api/sso/ticket", R"({"panel":"ruvo-desktop"})", "Bearer tok\t\xc3\xa9"},
      {"/api/sso/ticket", R"({"panel":"ruvo-desktop"})", "Bearer "},
      {"/api/sso/client-session", "{\"ticket\":\"" + odd_json + "\"}", std::nullopt},
      {"/api/auth/logout", "{\"everywhere\":true,\"refreshToken\":\"" + odd_json + "\"}", std::nullopt},
  };
  const auto seen = requests();
  ASSERT_EQ(seen.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto& want = expected[i];
    const auto& got = seen[i];
    SCOPED_TRACE(want.path);
    const std::string raw = latin1_bytes(got["raw_head"]);
    EXPECT_EQ(request_line(raw), "POST " + want.path + " HTTP/1.1");
    EXPECT_EQ(got["body"], want.body);
    std::vector<std::string> lines = {
        "Accept: */*",
        "Content-Length: " + std::to_string(want.body.size()),
        "Content-Type: application/json",
        "Host: 127.0.0.1:27443",
        "User-Agent: OrvexDesktop-Signin/0.1.0",
    };
    if (want.authorization) lines.push_back("Authorization: " + *want.authorization);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(header_lines(raw), lines);
  }
}

TEST_F(NetCallsTest, AnswersEveryCallRejectsTheSameWay) {
  struct Row {
    const char* what;
    nlohmann::json answer;
    NetError expect;
  };
  const std::string all_members =
      R"({"token":"t","refreshToken":"r","ticket":"0123456789abcdef","user":{"id":"u"}})";
  const Row rows[] = {
      {"401 with a usable body", answer(401, all_members), NetError::kRefused},
      {"403 with a usable body", answer(403, all_members), NetError::kRefused},
      {"500", answer(500, all_members), NetError::kUnavailable},
      {"503 empty", answer(503, ""), NetError::kUnavailable},
      {"404", answer(404, all_members), NetError::kUnavailable},
      {"302 without Location", answer(302, all_members), NetError::kUnavailable},
      {"reset before answering", {{"reset", true}}, NetError::kUnavailable},
      {"more than 10 redirects", {{"redirect_chain", 11}}, NetError::kUnavailable},
      {"204", answer(204, ""), NetError::kBadReply},
      {"empty 200 body", answer(200, ""), NetError::kBadReply},
      {"white space only", answer(200, " \n"), NetError::kBadReply},
      {"array body", answer(200, "[" + all_members + "]"), NetError::kBadReply},
      {"string body", answer(200, "\"x\""), NetError::kBadReply},
      {"number body", answer(200, "1"), NetError::kBadReply},
      {"two values", answer(200, all_members + " {}"), NetError::kBadReply},
      {"byte-order mark", answer(200, "\xEF\xBB\xBF" + all_members), NetError::kBadReply},
      {"invalid UTF-8 in a string", answer(200, R"({"x":")" + std::string("\xff") + R"(",)" + all_members.substr(1)),
       NetError::kBadReply},
      {"cut short", answer(200, all_members.substr(0, 20)), NetError::kBadReply},
  };
  for (const char* route : {kRefresh, kTicket, kSession}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(route) + ": " + row.what);
      script(route, row.answer);
      EXPECT_EQ(show(run(route)), show(row.expect));
    }
  }
  // The same body with white space around it is fine for every call.
  for (const char* route : {kRefresh, kTicket, kSession}) {
    SCOPED_TRACE(route);
    script(route, answer(201, "\r\n\t " + all_members + " \n"));
    EXPECT_EQ(show(run(route)), "ok");
  }
}

TEST_F(NetCallsTest, MemberChecksOfEachAnswer) {
  struct Row {
    const char* route;
    std::string body;
    bool ok;
  };
  const Row rows[] = {
      {kRefresh, R"({"token":"","refreshToken":""})", true},
      {kRefresh, R"({"token":"t"})", false},
      {kRefresh, R"({"refreshToken":"r"})", false},
      {kRefresh, R"({"token":1,"refreshToken":"r"})", false},
      {kRefresh, R"({"token":"t","refreshToken":null})", false},
      {kTicket, R"({"ticket":"0123456789abcde"})", false},  // 15 bytes
      {kTicket, R"({"ticket":"0123456789abcdef"})", true},  // 16 bytes
      {kTicket, "{\"ticket\":\"\xd8\xb3\xd8\xb3\xd8\xb3\xd8\xb3\xd8\xb3\xd8\xb3\xd8\xb3\xd8\xb3\"}", true},
      {kTicket, "{\"ticket\":\"\xd8\xb3\xd8\xb3\xd8\xb3\xd8\xb3\xd8\xb3\xd8\xb3\xd8\xb3\x41\"}", false},
      {kTicket, R"({"ticket":"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"})", true},  // escaped, 16 bytes
      {kTicket, R"({"ticket":1234567890123456789})", false},
      {kTicket, R"({"Ticket":"0123456789abcdef"})", false},
      {kTicket, R"({})", false},
      {kSession, R"({"user":{"id":"u"},"token":"","refreshToken":""})", true},
      {kSession, R"({"user":{"id":1},"token":"t","refreshToken":"r"})", false},
      {kSession, R"({"user":{"id":""},"token":"t","refreshToken":"r"})", false},
      {kSession, R"({"user":{"id":null},"token":"t","refreshToken":"r"})", false},
      {kSession, R"({"user":{},"token":"t","refreshToken":"r"})", false},
      {kSession, R"({"user":"u","token":"t","refreshToken":"r"})", false},
      {kSession, R"({"user":["u"],"token":"t","refreshToken":"r"})", false},
      {kSession, R"({"token":"t","refreshToken":"r"})", false},
      {kSession, R"({"user":{"id":"u"},"refreshToken":"r"})", false},
      {kSession, R"({"user":{"id":"u"},"token":"t"})", false},
      {kSession, R"({"user":{"id":"u"},"token":"t","refreshToken":false})", false},
      {kSession, R"({"id":"u","token":"t","refreshToken":"r"})", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.route) + " " + row.body);
    script(row.route, answer(200, row.body));
    EXPECT_EQ(show(run(row.route)), row.ok ? "ok" : "BadReply");
  }
}

TEST_F(NetCallsTest, ValuesAreCopiedExactlyExtrasIgnoredLaterDuplicatesWin) {
  script(kRefresh, answer(200, R"({"token":"old","extra":[1,{"a":2}],"token":" t\n\u00e9 ","refreshToken":"r"})"));
  auto refreshed = quelma::refresh_session(*client_, "rt");
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->token, " t\n\xc3\xa9 ");
  EXPECT_EQ(refreshed->refresh_token, "r");

  script(kTicket, answer(200, R"({"ticket":"short","ticket":"  0123456789abcd  "})"));
  auto ticket = quelma::mint_ticket(*client_, "at");
  ASSERT_TRUE(ticket);
  EXPECT_EQ(*ticket, "  0123456789abcd  ");

  script(kSession, answer(200, R"({"user":{"id":"x","id":"user-7","name":"n"},"token":"t","refreshToken":"r2","v":9})"));
  auto session = quelma::fetch_client_session(*client_, "ticket");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->user_id, "user-7");
  EXPECT_EQ(session->token, "t");
  EXPECT_EQ(session->refresh_token, "r2");
}

TEST_F(NetCallsTest, AnAuthorizationValueWithAControlNeverLeavesTheMachine) {
  script(kTicket, answer(200, R"({"ticket":"0123456789abcdef"})"));
  const std::string tokens[] = {"a\nb", "a\rb", std::string("a\0b", 3), "\x7f", "x\x1f"};
  for (const std::string& token : tokens) {
    SCOPED_TRACE(token);
    EXPECT_EQ(show(outcome(quelma::mint_ticket(*client_, token))), "Unavailable");
  }
  EXPECT_TRUE(requests().empty());
}

TEST_F(NetCallsTest, ARedirectToPlainHttpIsUnavailableAndNeverFollowed) {
  ovtest::LoopbackListener plain;
  const std::string http_url = "http://127.0.0.1:" + std::to_string(plain.port()) + "/api/sso/ticket";
  for (int status : {302, 307, 308}) {
    SCOPED_TRACE(status);
    script(kTicket, {{"redirect", http_url}, {"status", status}});
    EXPECT_EQ(show(outcome(quelma::mint_ticket(*client_, "secret-token"))), "Unavailable");
  }
  EXPECT_FALSE(plain.connected());

  // The same redirect to https on the platform itself is followed.
  script(kTicket, {{"redirect", "https://127.0.0.1:27443/api/sso/next"}, {"status", 307}});
  script("POST /api/sso/next", answer(200, R"({"ticket":"0123456789abcdef"})"));
  EXPECT_EQ(show(outcome(quelma::mint_ticket(*client_, "secret-token"))), "ok");
  const auto seen = requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back()["path"], "/api/sso/next");
  EXPECT_EQ(seen.back()["body"], R"({"panel":"ruvo-desktop"})");
}

TEST_F(NetCallsTest, AnUntrustedCertificateIsUnavailable) {
  stub_->stop();
  const auto certs = std::filesystem::path(orvex::build::kTestCaFile).parent_path();
  ovtest::StubOptions options;
  options.cert = (certs / "untrusted.pem").string();
  options.ca = options.cert;
  auto untrusted = ovtest::StubProcess::start(options);
  ASSERT_TRUE(untrusted) << untrusted.error().message;
  ASSERT_TRUE((*untrusted)->configure({{kRefresh, answer(200, R"({"token":"t","refreshToken":"r"})")}}));
  EXPECT_EQ(show(outcome(quelma::refresh_session(*client_, "rt"))), "Unavailable");
  auto seen = (*untrusted)->requests();
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->empty());
}

TEST_F(NetCallsTest, LogoutIgnoresEveryOutcome) {
  for (const nlohmann::json& a : {answer(500, "x"), answer(401, ""), nlohmann::json{{"reset", true}}}) {
    SCOPED_TRACE(a.dump());
    script(kLogout, a);
    quelma::logout_everywhere(*client_, "rt");
  }
  EXPECT_EQ(requests().size(), 3u);
  stub_->stop();
  quelma::logout_everywhere(*client_, "rt");  // nothing listening: still no failure
}

// The two slow cases: about 8 s each, by design of the time-outs.
TEST_F(NetCallsTest, NoHeadWithinTheRequestTimeOutIsUnavailable) {
  script(kRefresh, {{"hang", true}});
  EXPECT_EQ(show(outcome(quelma::refresh_session(*client_, "rt"))), "Unavailable");
}

TEST_F(NetCallsTest, ABodyThatTricklesPastTheReadDeadlineIsBadReply) {
  // The head comes at once; 18 bytes at 600 ms each take about 10.8 s.
  script(kTicket, {{"body", R"({"ticket":"0123"})"}, {"trickle_ms", 600}});
  EXPECT_EQ(show(outcome(quelma::mint_ticket(*client_, "at"))), "BadReply");
}

}  // namespace
