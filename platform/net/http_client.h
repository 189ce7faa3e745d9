// File: http_client.h
// A blocking HTTPS client (libcurl underneath). A call waits for the answer's
// head within the request time-out; the body is read separately with a fresh
// deadline, or released unread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/result.h"

namespace ovp {

struct HttpClientConfig {
  std::optional<std::chrono::milliseconds> connect_timeout;  // none: curl's default
  std::chrono::milliseconds request_timeout{30000};           // start of call -> answer head
  std::optional<std::string> user_agent;
  std::string accept = "*/*";
  long max_redirects = 10;
  // A PEM file of the certificate authorities trusted in place of the system
  // store (a test build's own CA); empty: the system store only.
  std::string ca_file;
};

struct HttpHeader {
  std::string name;
  std::string value;
  bool sensitive = false;  // never shown in diagnostics
};

struct HttpRequest {
  std::string method = "POST";
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;
};

// An answer whose head has arrived. Destroying it releases the connection
// without reading the body.
class HttpResponse {
 public:
  virtual ~HttpResponse() = default;
  virtual long status() const = 0;
  // Reads the whole body, waiting no later than now + `timeout`.
  virtual Result<std::string> read_body(std::chrono::milliseconds timeout) = 0;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual const HttpClientConfig& config() const = 0;
  // Sends `request` and waits for the answer's head. Fails with a short
  // reason (never carrying header values or the body).
  virtual Result<std::unique_ptr<HttpResponse>> send(const HttpRequest& request) = 0;
};

// Builds a client with `config`; fails when it cannot be built. Only the
// system certificate store is trusted, or only `config.ca_file` when named;
// nothing in the environment changes that.
Result<std::shared_ptr<HttpClient>> make_http_client(const HttpClientConfig& config);

}  // namespace ovp
