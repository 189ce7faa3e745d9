// File: test_fixtures.h
// Scoped helpers the unit tests share: a private temporary folder, an
// environment variable set for a scope, a credential store that counts its
// calls and fails the ones it is told to, and whether files can be given to
// another user here.
#pragma once

#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/store/credential_store.h"

namespace ovtest {

// A fresh owner-only folder, removed with everything in it afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ov-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // A test may have made the folder read-only.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or unsets, with nothing) an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) const {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

  std::string name_;
  std::optional<std::string> old_;
};

// Wraps a store (a memory store unless given one): counts every call and
// fails the ones it is told to.
class ProbeStore final : public ovp::CredentialStore {
 public:
  explicit ProbeStore(std::shared_ptr<ovp::CredentialStore> inner = ovp::memory_credential_store())
      : inner_(std::move(inner)) {}

  std::atomic<int> reads{0}, writes{0}, removes{0};
  bool fail_read = false, fail_write = false, fail_remove = false;

  // CredentialStore:
  ovp::Result<std::optional<std::string>> read(std::string_view target) override {
    ++reads;
    if (fail_read) return ovp::make_error("store read failed");
    return inner_->read(target);
  }
  ovp::Status write(std::string_view target, std::string_view service, std::string_view username,
                    std::string_view secret) override {
    ++writes;
    if (fail_write) return ovp::make_error("store write failed");
    return inner_->write(target, service, username, secret);
  }
  ovp::Status remove(std::string_view target) override {
    ++removes;
    if (fail_remove) return ovp::make_error("store delete failed");
    return inner_->remove(target);
  }
  int calls() const { return reads + writes + removes; }

 private:
  std::shared_ptr<ovp::CredentialStore> inner_;
};

// Why a file cannot be given to user 65534 ("nobody") here; empty when it can.
// Only root can, and not the root of a user namespace (a rootless container)
// that has no name for that user: chown then fails with EINVAL.
inline std::string why_no_other_owner() {
  static const std::string why = [] {
    if (::geteuid() != 0) return std::string("only root can give a file to another user");
    TempDir probe;
    if (::chown(probe.path().c_str(), 65534, 65534) == 0) return std::string();
    const int err = errno;
    if (err == EINVAL) return std::string("root here has no name for user 65534 (a user namespace)");
    return "root cannot give a file to user 65534 here: " + std::string(std::strerror(err));
  }();
  return why;
}

}  // namespace ovtest
