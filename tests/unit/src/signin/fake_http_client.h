// File: fake_http_client.h
// An HttpClient that answers from a script by URL and records what was sent,
// so sign-in flows run without a network.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/http_client.h"

namespace orvex::signin::testing {

struct ScriptedAnswer {
  long status = 200;
  std::string body;
  bool unreachable = false;  // send() fails: no answer head
};

class FakeHttpClient : public ovp::HttpClient {
 public:
  // Answers for `url` (full address); an unscripted address is unreachable.
  void script(const std::string& url, ScriptedAnswer answer) { answers_[url] = std::move(answer); }
  const std::vector<ovp::HttpRequest>& requests() const { return requests_; }

  // ovp::HttpClient:
  const ovp::HttpClientConfig& config() const override { return config_; }
  ovp::Result<std::unique_ptr<ovp::HttpResponse>> send(const ovp::HttpRequest& request) override;

 private:
  ovp::HttpClientConfig config_;
  std::map<std::string, ScriptedAnswer> answers_;
  std::vector<ovp::HttpRequest> requests_;
};

}  // namespace orvex::signin::testing
