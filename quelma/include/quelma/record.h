// File: record.h
// The shared sign-in record of the maker's desktop applications, its JSON
// text, and its credential entry. The names, the JSON text and the reading
// rules are a contract with the other applications.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/net/http_client.h"
#include "platform/store/credential_store.h"

namespace quelma {

struct SharedRecord {
  uint8_t v = 1;
  std::string user_id;
  std::string refresh_token;
  int64_t updated_at = 0;
};

struct CredentialNames {
  std::string service;  // "ir.orvex.desktop.signin"
  std::string account;  // "shared"
};
CredentialNames credential_names();

// Everything one sign-in operation works on; built fresh for each use.
struct SigninContext {
  std::string service;
  std::string account;
  std::filesystem::path dir;
  std::chrono::milliseconds lock_wait{3000};
  std::shared_ptr<ovp::HttpClient> client;
  // The credential store backend (the Secret Service unless a test swaps it).
  std::shared_ptr<ovp::CredentialStore> store;
};

// A context from signin_dir(), credential_names(), signin_http_client() and
// LOCK_WAIT, in that order, on the default credential store.
SigninContext make_signin_context();
// The same for a given sign-in directory.
SigninContext make_signin_context(std::filesystem::path dir);

// True when every byte is an ASCII letter or digit or one of "+-./=_~".
bool token_chars_valid(std::string_view token);

// A valid record stamped now, or nothing when a rule fails.
std::optional<SharedRecord> new_shared_record(std::string_view user_id,
                                              std::string_view refresh_token);

// The record's compact JSON text: {"v":1,"user_id":...,"refresh_token":...,"updated_at":...}.
std::string shared_record_to_json(const SharedRecord& record);

// The strict reader plus validation: the record, or nothing when the text is
// unreadable or breaks a rule.
std::optional<SharedRecord> parse_shared_record(std::string_view json_text);

// The credential's target name: account "." service.
std::string credential_target(const SigninContext& context);

// A valid record; nothing (no credential, or not a valid record); or the
// store's error text.
ovp::Result<std::optional<SharedRecord>> load_shared_record(const SigninContext& context);

// Stores `json_text`, creating or replacing the credential. Fails before any
// store call when the UTF-16 form exceeds 2560 bytes.
ovp::Status write_shared_record(const SigninContext& context, std::string_view json_text);

// Deletes the credential; a missing one counts as success.
ovp::Status delete_shared_record(const SigninContext& context);

}  // namespace quelma
