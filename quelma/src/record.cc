// File: record.cc
// The shared record's rules and JSON text, and its credential entry: load,
// write and delete through the context's credential store.
#include "quelma/record.h"

#include <atomic>

#include "log_internal.h"
#include "platform/text/unicode.h"
#include "quelma/signin_dir.h"
#include "record_rules.h"

#include "json_text.h"

namespace quelma {
namespace {

// The credential's blob holds at most this many bytes of UTF-16.
constexpr size_t kMaxBlobBytes = 2560;

bool user_id_chars_valid(std::string_view user_id) {
  for (unsigned char c : user_id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The Credential Manager's limits, which every backend keeps so that a
// record stored here can be stored by the other applications too.
constexpr size_t kMaxUserNameBytes = 513;
constexpr size_t kMaxTargetBytes = 32767;

struct CredentialEntry {
  ovp::CredentialStore* store;
  std::string target;
};

// Names the credential and checks its limits; reads and creates nothing.
ovp::Result<CredentialEntry> open_credential_entry(const SigninContext& context) {
  if (!context.store) return ovp::make_error("no credential store");
  std::string target = credential_target(context);
  if (context.account.size() > kMaxUserNameBytes) return ovp::make_error("credential user name too long");
  if (target.empty() || target.size() > kMaxTargetBytes) return ovp::make_error("bad credential target name");
  return CredentialEntry{context.store.get(), std::move(target)};
}

// Set while the store was last found locked and that was logged.
std::atomic<bool> g_locked_logged{false};

// Logs that the keyring is locked the first time a store call finds it so,
// and again only after a call found it otherwise: every sign-in call reads
// the store, and one line says it.
template <class T>
ovp::Result<T> noting_locked(ovp::Result<T> result) {
  const bool locked = !result && result.error().message == ovp::kStoreLockedError;
  if (!locked) {
    g_locked_logged.store(false);
  } else if (!g_locked_logged.exchange(true)) {
    internal::log_line("the keyring is locked");
  }
  return result;
}

}  // namespace

CredentialNames credential_names() { return {"ir.orvex.desktop.signin", "shared"}; }

bool token_chars_valid(std::string_view token) {
  for (unsigned char c : token) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '-' || c == '.' || c == '/' || c == '=' || c == '_' || c == '~';
    if (!ok) return false;
  }
  return true;
}

bool shared_record_fields_valid(std::string_view user_id, std::string_view refresh_token) {
  if (user_id.empty() || user_id.size() > 64) return false;
  if (!user_id_chars_valid(user_id)) return false;
  if (refresh_token.size() < 16 || refresh_token.size() > 4096) return false;
  return token_chars_valid(refresh_token);
}

std::optional<SharedRecord> new_shared_record(std::string_view user_id,
                                              std::string_view refresh_token) {
  if (!shared_record_fields_valid(user_id, refresh_token)) return std::nullopt;
  SharedRecord record;
  record.v = 1;
  record.user_id = std::string(user_id);
  record.refresh_token = std::string(refresh_token);
  record.updated_at = now_ms();
  return record;
}

std::string shared_record_to_json(const SharedRecord& record) {
  std::string out;
  out.reserve(64 + record.user_id.size() + record.refresh_token.size());
  out += "{\"v\":";
  out += std::to_string(static_cast<unsigned>(record.v));
  out += ",\"user_id\":";
  append_json_string(out, record.user_id);
  out += ",\"refresh_token\":";
  append_json_string(out, record.refresh_token);
  out += ",\"updated_at\":";
  out += std::to_string(record.updated_at);
  out += '}';
  return out;
}

std::string credential_target(const SigninContext& context) {
  return context.account + "." + context.service;
}

ovp::Result<std::optional<SharedRecord>> load_shared_record(const SigninContext& context) {
  auto entry = open_credential_entry(context);
  if (!entry) return entry.error();
  auto text = noting_locked(entry->store->read(entry->target));
  if (!text) return text.error();
  if (!text->has_value()) return std::optional<SharedRecord>();
  return parse_shared_record(**text);
}

ovp::Status write_shared_record(const SigninContext& context, std::string_view json_text) {
  auto entry = open_credential_entry(context);
  if (!entry) return entry.error();
  // Checked on the UTF-16 form, as the other applications store it.
  if (ovp::unicode::utf16_length(json_text) * 2 > kMaxBlobBytes) {
    return ovp::make_error("record too long for the credential store");
  }
  return noting_locked(entry->store->write(entry->target, context.service, context.account, json_text));
}

ovp::Status delete_shared_record(const SigninContext& context) {
  auto entry = open_credential_entry(context);
  if (!entry) return entry.error();
  return noting_locked(entry->store->remove(entry->target));
}

}  // namespace quelma
