// File: record_rules.h
// The record's field rules, shared by new_shared_record and the reader.
#pragma once

#include <string_view>

namespace quelma {

// new_shared_record's four tests, in order: user id length, user id bytes,
// token length, token bytes.
bool shared_record_fields_valid(std::string_view user_id, std::string_view refresh_token);

}  // namespace quelma
