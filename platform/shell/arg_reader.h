// File: arg_reader.h
// Reading a page command's arguments by key, with the window shell's texts.
// The one reader of both the program's commands and the shell's own plugins,
// so a value of the wrong type, a missing key and a bytes payload get the
// same answer whoever serves the command.
//
//   ovp::ArgReader args(call.body, call.command);
//   auto text = args.required_string("text");
//   if (!text) return reply_error(call, text.error().message);
//   // "invalid args `text` for command `tts_speak`: invalid type: integer `5`, expected a string"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"
#include "platform/shell/shell.h"

namespace ovp {

class ArgReader {
 public:
  // Reads from `body`; `command` is the name the texts give. Both must
  // outlive the reader.
  ArgReader(const InvokeBody& body, std::string_view command) : body_(body), command_(command) {}

  // Every reader fails on a bytes payload with "command CMD expected a value
  // for key KEY but the IPC call used a bytes payload", and on a value of the
  // wrong type with "invalid args `KEY` for command `CMD`: " and the reason.
  // A payload that is not an object holds no keys. Absent and null are alike.

  // A required text; missing gives
  // "invalid args `KEY` for command `CMD`: command CMD missing required key KEY".
  Result<std::string> required_string(std::string_view key) const;
  // The same answers as a view into the payload, valid while the body keeps
  // it: a large text is not copied.
  Result<std::string_view> required_string_view(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  // A required list of texts.
  Result<std::vector<std::string>> required_strings(std::string_view key) const;
  // Any JSON number, as a 64-bit float.
  Result<std::optional<double>> optional_number(std::string_view key) const;
  // Any JSON number, narrowed to the nearest 32-bit float.
  Result<std::optional<float>> optional_f32(std::string_view key) const;
  // A JSON integer held as non-negative (no fraction, no exponent).
  Result<std::optional<uint64_t>> optional_u64(std::string_view key) const;
  Result<uint64_t> required_u64(std::string_view key) const;
  // Any JSON value, unread; nothing when absent or null. The pointer is
  // valid while the body keeps its value.
  Result<const nlohmann::json*> optional_value(std::string_view key) const;

  // The invalid-args failure for `key`, whose value `v` is not `expected`.
  Error wrong_type(std::string_view key, const nlohmann::json& v, std::string_view expected) const;
  // The missing-key failure for `key`.
  Error missing(std::string_view key) const;

 private:
  Result<std::optional<std::string_view>> string_at(std::string_view key) const;

  const InvokeBody& body_;
  std::string_view command_;
};

}  // namespace ovp
