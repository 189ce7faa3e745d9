// File: signin_test_support.h
// What the sign-in tests share: a temporary sign-in directory, environment
// and standard-error capture, and a context on a memory store with a
// scripted client.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "fake_http_client.h"
#include "platform/credential_store.h"
#include "quelma/record.h"
#include "src/signin/context_factory.h"

namespace orvex::signin::testing {

// Sets (or unsets) an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh directory, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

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

// A memory store that can be told to fail each call.
class FlakyStore : public ovp::CredentialStore {
 public:
  bool fail_read = false;
  bool fail_write = false;
  bool fail_remove = false;
  int writes = 0;

  ovp::Result<std::optional<std::string>> read(std::string_view target) override;
  ovp::Status write(std::string_view target, std::string_view service, std::string_view username,
                    std::string_view secret) override;
  ovp::Status remove(std::string_view target) override;

 private:
  std::shared_ptr<ovp::CredentialStore> inner_ = ovp::memory_credential_store();
};

// A temporary sign-in directory (as ORVEX_SIGNIN_DIR), a flaky memory store
// and a scripted client; factory() hands out contexts on them.
class SigninBackend {
 public:
  SigninBackend();

  const std::filesystem::path& dir() const { return dir_.path(); }
  FlakyStore& store() { return *store_; }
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
  std::shared_ptr<FlakyStore> store_ = std::make_shared<FlakyStore>();
  std::shared_ptr<FakeHttpClient> client_ = std::make_shared<FakeHttpClient>();
};

std::string platform_url(const std::string& path);

}  // namespace orvex::signin::testing
