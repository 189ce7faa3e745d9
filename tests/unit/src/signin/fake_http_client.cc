// File: fake_http_client.cc
// The scripted HttpClient of the sign-in tests.
#include "fake_http_client.h"

namespace orvex::signin::testing {
namespace {

// Plays back scripted answers: send() records the request, looks up its exact URL and copies the
// scripted status and body into a new response, so one script can answer many requests.
class FakeResponse : public ovp::HttpResponse {
 public:
  FakeResponse(long status, std::string body) : status_(status), body_(std::move(body)) {}
  long status() const override { return status_; }
  ovp::Result<std::string> read_body(std::chrono::milliseconds) override { return body_; }

 private:
  long status_;
  std::string body_;
};

}  // namespace

ovp::Result<std::unique_ptr<ovp::HttpResponse>> FakeHttpClient::send(const ovp::HttpRequest& request) {
  requests_.push_back(request);
  auto it = answers_.find(request.url);
  // An unscripted address fails like an unreachable one, after the request was recorded.
  if (it == answers_.end() || it->second.unreachable) return ovp::Error{"unreachable"};
  return std::unique_ptr<ovp::HttpResponse>(std::make_unique<FakeResponse>(it->second.status, it->second.body));
}

}  // namespace orvex::signin::testing
