// File: stub_process.h
// Runs the loopback HTTPS stub server (stub_server.mjs) as a child process
// for the lifetime of one object, and talks to its control routes.
//
//   auto stub = ovtest::StubProcess::start({});   // 127.0.0.1:27443, test certificate
//   ASSERT_TRUE(stub) << stub.error().message;
//   (*stub)->configure({{"POST /api/x", {{"status", 200}, {"body", "{}"}}}});
//   ... exercise the code ...
//   auto seen = (*stub)->requests();
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"

namespace ovtest {

struct StubOptions {
  int port = 27443;      // 0 picks a free port
  std::string cert;      // empty: the build's test server certificate
  std::string key;       // empty: the certificate's path with ".pem" -> ".key"
  std::string ca;        // what the control client trusts; empty: the build's test CA
  std::string pages;     // optional folder of static pages
};

// The path of stub_server.mjs in the source tree.
const char* stub_server_script();

class StubProcess {
 public:
  // Starts the stub and waits for its "READY" line; fails when it cannot
  // start or does not get ready within 15 s.
  static ovp::Result<std::unique_ptr<StubProcess>> start(StubOptions options);

  // Stops the stub (SIGTERM) and reaps it.
  ~StubProcess();
  StubProcess(const StubProcess&) = delete;
  StubProcess& operator=(const StubProcess&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:<port>"
  std::string base() const;

  // Merges scripted answers: {"<METHOD> <path>": {"status":..., "body":...}, ...}.
  ovp::Status configure(const nlohmann::json& routes);
  // Clears answers, recorded requests and reports.
  ovp::Status reset();
  // Every recorded request, oldest first.
  ovp::Result<nlohmann::json> requests();
  // Every report posted to /__report, oldest first.
  ovp::Result<nlohmann::json> reports();

  // Ends the stub now; later control calls fail.
  void stop();

 private:
  StubProcess() = default;
  ovp::Result<std::string> control(const char* method, const std::string& path, const std::string& body);

  pid_t pid_ = -1;
  int port_ = 0;
  std::string ca_;
};

}  // namespace ovtest
