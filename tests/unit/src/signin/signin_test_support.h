// File: signin_test_support.h
// What the sign-in tests share: standard-error capture, and a temporary
// sign-in directory with contexts on a memory store and a scripted client.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "fake_http_client.h"
#include "quelma/record.h"
#include "src/signin/context_factory.h"
#include "tests/support/test_fixtures.h"

namespace orvex::signin::testing {

using ovtest::ProbeStore;
using ovtest::ScopedEnv;
using ovtest::TempDir;

// Everything written to fd 2 during the scope.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  std::string text();  // ends the capture

 private:
  int saved_ = -1;
  int file_ = -1;
  std::string text_;
  bool done_ = false;
};

// A temporary sign-in directory (as ORVEX_SIGNIN_DIR), a probed memory store
// and a scripted client; factory() hands out contexts on them.
class SigninBackend {
 public:
  SigninBackend();

  const std::filesystem::path& dir() const { return dir_.path(); }
  ProbeStore& store() { return *store_; }
  FakeHttpClient& client() { return *client_; }
  quelma::SigninContext context() const;
  SigninContextFactory factory() const;

  // Stores a record as another application would.
  void seed_record(const std::string& user_id, const std::string& refresh_token);
  void seed_raw(const std::string& text);
  // The stored text, or nothing.
  std::optional<std::string> stored_text();
  std::optional<quelma::SharedRecord> stored_record();

  void write_stamp(const std::string& text);
  // Holds "device.lock" as another process would (fresh, so not stale).
  void hold_lock();
  bool lock_exists() const;

  // Scripts the platform's answer for a path under the platform base.
  void script(const std::string& path, long status, const std::string& body);

 private:
  TempDir dir_;
  ScopedEnv dir_env_;
  std::shared_ptr<ProbeStore> store_ = std::make_shared<ProbeStore>();
  std::shared_ptr<FakeHttpClient> client_ = std::make_shared<FakeHttpClient>();
};

std::string platform_url(const std::string& path);

}  // namespace orvex::signin::testing
