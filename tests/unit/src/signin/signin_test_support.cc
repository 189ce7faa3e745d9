// File: signin_test_support.cc
// Helpers shared by the sign-in tests.
#include "signin_test_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "orvex/build_settings.h"

namespace orvex::signin::testing {

// Captures fd 2 in a temporary file and gives sign-in tests a directory, a store and a client of
// their own. A capture starts in the constructor and ends at the first text() call or in the
// destructor, whichever comes first. Contexts made by factory() share the backend's store and
// client, so what a test seeds or scripts before the call is what the code under test meets, and
// the changes it leaves can be read back.
StderrCapture::StderrCapture() {
  std::fflush(stderr);
  FILE* file = std::tmpfile();
  if (file == nullptr) std::abort();
  // The duplicate descriptor keeps the file open after fclose() below closes the stream.
  file_ = ::dup(fileno(file));
  std::fclose(file);
  saved_ = ::dup(STDERR_FILENO);
  ::dup2(file_, STDERR_FILENO);
}

std::string StderrCapture::text() {
  // A later call, the destructor's included, must not restore and close the same descriptors
  // again.
  if (done_) return text_;
  done_ = true;
  // Text still buffered in stdio has to reach the file before fd 2 points back to the old target.
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  ::lseek(file_, 0, SEEK_SET);
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(file_, buffer, sizeof buffer)) > 0) text_.append(buffer, static_cast<size_t>(n));
  ::close(file_);
  return text_;
}

StderrCapture::~StderrCapture() { (void)text(); }

SigninBackend::SigninBackend() : dir_env_("ORVEX_SIGNIN_DIR", dir_.path().string()) {}

quelma::SigninContext SigninBackend::context() const { return factory()(dir()); }

SigninContextFactory SigninBackend::factory() const {
  // The lambda owns shares of the store and client, so it does not depend on the backend's
  // lifetime.
  return [store = store_, client = client_](std::filesystem::path dir) {
    quelma::SigninContext context;
    auto names = quelma::credential_names();
    context.service = names.service;
    context.account = names.account;
    context.dir = std::move(dir);
    // A lock held by "another process" gives up at once.
    context.lock_wait = std::chrono::milliseconds(0);
    context.client = client;
    context.store = store;
    return context;
  };
}

void SigninBackend::seed_record(const std::string& user_id, const std::string& refresh_token) {
  auto record = quelma::new_shared_record(user_id, refresh_token);
  if (!record) std::abort();
  seed_raw(quelma::shared_record_to_json(*record));
}

void SigninBackend::seed_raw(const std::string& text) {
  auto ctx = context();
  if (!store_->write(quelma::credential_target(ctx), ctx.service, ctx.account, text)) std::abort();
}

std::optional<std::string> SigninBackend::stored_text() {
  auto read = store_->read(quelma::credential_target(context()));
  if (!read) std::abort();
  return *read;
}

std::optional<quelma::SharedRecord> SigninBackend::stored_record() {
  auto text = stored_text();
  if (!text) return std::nullopt;
  return quelma::parse_shared_record(*text);
}

void SigninBackend::write_stamp(const std::string& text) {
  std::ofstream(dir() / "signed-out-at", std::ios::binary | std::ios::trunc) << text;
}

void SigninBackend::hold_lock() { std::ofstream(dir() / "device.lock") << "1\n"; }

bool SigninBackend::lock_exists() const { return std::filesystem::exists(dir() / "device.lock"); }

void SigninBackend::script(const std::string& path, long status, const std::string& body) {
  client_->script(platform_url(path), ScriptedAnswer{status, body, false});
}

std::string platform_url(const std::string& path) { return std::string(orvex::build::kPlatformBase) + path; }

}  // namespace orvex::signin::testing
