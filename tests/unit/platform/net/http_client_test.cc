// File: http_client_test.cc
// The libcurl client against loopback stubs on free ports: redirects, trust,
// header checks, cookies, and head-then-body timing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "orvex/build_settings.h"

#include "platform/net/http_client.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/stub_process.h"

namespace {

using namespace std::chrono_literals;

std::string certs_dir() { return std::filesystem::path(orvex::build::kTestCaFile).parent_path().string(); }

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ovtest::StubOptions options;
    options.port = 0;
    auto started = ovtest::StubProcess::start(options);
    ASSERT_TRUE(started) << started.error().message;
    stub_ = std::move(*started);
    ovp::HttpClientConfig config;
    config.connect_timeout = 4000ms;
    config.request_timeout = 8000ms;
    config.user_agent = "ClientTest/1";
    config.ca_file = orvex::build::kTestCaFile;
    auto client = ovp::make_http_client(config);
    ASSERT_TRUE(client) << client.error().message;
    client_ = *client;
  }

  ovp::HttpRequest get(const std::string& path) {
    ovp::HttpRequest request;
    request.method = "GET";
    request.url = stub_->base() + path;
    return request;
  }

  nlohmann::json requests() {
    auto seen = stub_->requests();
    EXPECT_TRUE(seen) << seen.error().message;
    return seen ? *seen : nlohmann::json::array();
  }

  std::unique_ptr<ovtest::StubProcess> stub_;
  std::shared_ptr<ovp::HttpClient> client_;
};

TEST_F(HttpClientTest, FollowsTenRedirectsButNotEleven) {
  ASSERT_TRUE(stub_->configure({{"GET /ten", {{"redirect_chain", 10}}}, {"GET /eleven", {{"redirect_chain", 11}}}}));
  auto ten = client_->send(get("/ten"));
  ASSERT_TRUE(ten) << ten.error().message;
  EXPECT_EQ((*ten)->status(), 200);
  auto body = (*ten)->read_body(8000ms);
  ASSERT_TRUE(body) << body.error().message;
  EXPECT_EQ(*body, "{}");

  ASSERT_TRUE(stub_->reset());
  ASSERT_TRUE(stub_->configure({{"GET /eleven", {{"redirect_chain", 11}}}}));
  EXPECT_FALSE(client_->send(get("/eleven")));
  EXPECT_EQ(requests().size(), 11u);  // the eleventh redirect is never followed
}

TEST_F(HttpClientTest, NeverFollowsARedirectAwayFromHttps) {
  ovtest::LoopbackListener plain;
  const std::string target = "http://127.0.0.1:" + std::to_string(plain.port()) + "/steal";
  ASSERT_TRUE(stub_->configure({{"POST /go", {{"redirect", target}}},
                                {"GET /file", {{"redirect", "file:///etc/passwd"}}}}));
  ovp::HttpRequest request = get("/go");
  request.method = "POST";
  request.body = "secret body";
  request.headers.push_back({"Authorization", "Bearer s3cr3t-value", true});
  auto sent = client_->send(request);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message.find("s3cr3t"), std::string::npos);
  EXPECT_FALSE(plain.connected());
  EXPECT_FALSE(client_->send(get("/file")));
}

TEST_F(HttpClientTest, ControlCharactersInHeadersNeverLeaveTheMachine) {
  ASSERT_TRUE(stub_->configure({{"GET /h", {{"body", "ok"}}}}));
  struct Case {
    std::string name;
    std::string value;
    bool sendable;
  };
  const Case cases[] = {
      {"X-Test", "a\nInjected: 1", false},
      {"X-Test", "a\rb", false},
      {"X-Test", std::string("a\0b", 3), false},
      {"X-Test", "a\x7f", false},
      {"X-Test", "a\x1b", false},
      {"X-Bad Name", "v", false},
      {"X-Bad:Name", "v", false},
      {"", "v", false},
      {"X-Test", "tab\there \xc3\xa9", true},
  };
  size_t expected_requests = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.value);
    ovp::HttpRequest request = get("/h");
    request.headers.push_back({c.name, c.value, true});
    auto sent = client_->send(request);
    EXPECT_EQ(sent.ok(), c.sendable);
    if (c.sendable) ++expected_requests;
    if (!sent && c.value.size() > 2) {
      EXPECT_EQ(sent.error().message.find(c.value.substr(0, 3)), std::string::npos);
    }
    EXPECT_EQ(requests().size(), expected_requests);
  }
}

TEST_F(HttpClientTest, SendsNoCookiesNoExpectAndNoAcceptEncoding) {
  ASSERT_TRUE(stub_->configure({{"POST /login", {{"redirect", "/next"}, {"headers", {{"set-cookie", "sid=1; Path=/"}}}}},
                                {"GET /next", {{"body", "done"}, {"headers", {{"set-cookie", "b=2"}}}}}}));
  ovp::HttpRequest request = get("/login");
  request.method = "POST";
  request.body = std::string((1 << 20) + 1, 'x');  // large enough for curl's "Expect: 100-continue"
  auto sent = client_->send(request);
  ASSERT_TRUE(sent) << sent.error().message;
  sent->reset();
  ASSERT_TRUE(client_->send(get("/next")));

  const auto seen = requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0]["body"] == request.body);
  for (const auto& r : seen) {
    SCOPED_TRACE(r["path"].get<std::string>());
    EXPECT_FALSE(r["headers"].contains("cookie"));
    EXPECT_FALSE(r["headers"].contains("expect"));
    EXPECT_FALSE(r["headers"].contains("accept-encoding"));
    EXPECT_EQ(r["headers"]["accept"], "*/*");
    EXPECT_EQ(r["headers"]["user-agent"], "ClientTest/1");
  }
}

TEST_F(HttpClientTest, HeadArrivesBeforeTheBodyAndTheBodyHasItsOwnDeadline) {
  // 40 bytes at 100 ms each: about 4 s of body after an immediate head.
  ASSERT_TRUE(stub_->configure({{"GET /slow", {{"body", std::string(40, 'b')}, {"trickle_ms", 100}}},
                                {"GET /gone", {{"body", "x"}}}}));
  auto sent = client_->send(get("/slow"));
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ((*sent)->status(), 200);
  EXPECT_FALSE((*sent)->read_body(500ms));  // far shorter than the trickle

  auto again = client_->send(get("/slow"));
  ASSERT_TRUE(again) << again.error().message;
  auto body = (*again)->read_body(8000ms);
  ASSERT_TRUE(body) << body.error().message;
  EXPECT_EQ(*body, std::string(40, 'b'));
}

TEST_F(HttpClientTest, NonSuccessAnswersComeBackWithTheirStatus) {
  struct Case {
    nlohmann::json answer;
    long status;
  };
  const Case cases[] = {
      {{{"status", 401}, {"body", "{}"}}, 401},
      {{{"status", 503}}, 503},
      {{{"status", 204}}, 204},
      {{{"status", 302}}, 302},  // no Location: nothing to follow
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.dump());
    ASSERT_TRUE(stub_->configure({{"GET /s", c.answer}}));
    auto sent = client_->send(get("/s"));
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_EQ((*sent)->status(), c.status);
  }
}

TEST_F(HttpClientTest, TrustsOnlyTheTestAuthorityWhateverTheEnvironmentSays) {
  const std::string certs = certs_dir();
  ovtest::StubOptions options;
  options.port = 0;
  options.cert = certs + "/untrusted.pem";
  options.ca = certs + "/untrusted.pem";
  auto untrusted = ovtest::StubProcess::start(options);
  ASSERT_TRUE(untrusted) << untrusted.error().message;
  ASSERT_TRUE((*untrusted)->configure({{"GET /x", {{"body", "x"}}}}));

  // The variables that would point OpenSSL or curl's tool at another store.
  setenv("SSL_CERT_FILE", (certs + "/untrusted.pem").c_str(), 1);
  setenv("CURL_CA_BUNDLE", (certs + "/untrusted.pem").c_str(), 1);
  setenv("SSL_CERT_DIR", certs.c_str(), 1);
  ovp::HttpRequest request;
  request.method = "GET";
  request.url = (*untrusted)->base() + "/x";
  auto sent = client_->send(request);
  EXPECT_FALSE(sent);
  auto seen = (*untrusted)->requests();
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->empty());
  unsetenv("SSL_CERT_FILE");
  unsetenv("CURL_CA_BUNDLE");
  unsetenv("SSL_CERT_DIR");
}

TEST_F(HttpClientTest, WithoutACaFileTrustsOnlyTheSystemStore) {
  ASSERT_TRUE(stub_->configure({{"GET /x", {{"body", "x"}}}}));
  auto system_only = ovp::make_http_client(ovp::HttpClientConfig{});
  ASSERT_TRUE(system_only) << system_only.error().message;
  EXPECT_FALSE((*system_only)->send(get("/x")));  // the test CA is no system authority
  EXPECT_TRUE(requests().empty());
  auto trusted = client_->send(get("/x"));
  ASSERT_TRUE(trusted) << trusted.error().message;
  EXPECT_EQ((*trusted)->status(), 200);
}

TEST(HttpClientConfigTest, RejectsUnusableSettings) {
  ovp::HttpClientConfig zero;
  zero.request_timeout = 0ms;
  EXPECT_FALSE(ovp::make_http_client(zero));
  ovp::HttpClientConfig agent;
  agent.user_agent = "a\r\nX-Injected: 1";
  EXPECT_FALSE(ovp::make_http_client(agent));
  EXPECT_TRUE(ovp::make_http_client(ovp::HttpClientConfig{}));
}

}  // namespace
