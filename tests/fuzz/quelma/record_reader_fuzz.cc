// File: record_reader_fuzz.cc
// Fuzzes the stored record's strict reader: no crash, and what it accepts
// is a valid record that writes and reads back the same.
#include <cstdlib>

#include "quelma/record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto record = quelma::parse_shared_record(text);
  if (!record) return 0;
  if (record->v != 1 || record->user_id.empty() || record->user_id.size() > 64 ||
      record->refresh_token.size() < 16 || !quelma::token_chars_valid(record->refresh_token)) {
    std::abort();
  }
  auto again = quelma::parse_shared_record(quelma::shared_record_to_json(*record));
  if (!again || again->user_id != record->user_id || again->refresh_token != record->refresh_token ||
      again->updated_at != record->updated_at) {
    std::abort();
  }
  return 0;
}
