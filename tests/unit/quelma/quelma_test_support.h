// File: quelma_test_support.h
// Helpers for the sign-in library's tests: a private temporary folder, an
// environment override, and a credential store that counts and fails.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/credential_store.h"

namespace quelma_test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quelma-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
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

// Sets (or unsets, with nothing) a variable for the scope.
class EnvOverride {
 public:
  EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~EnvOverride() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Wraps a store: counts every call and fails the ones it is told to.
class ProbeStore final : public ovp::CredentialStore {
 public:
  explicit ProbeStore(std::shared_ptr<ovp::CredentialStore> inner) : inner_(std::move(inner)) {}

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

}  // namespace quelma_test
