// File: arg_reader.cc
// ArgReader: a command's arguments by key, with the window shell's error
// texts and the JSON reader's names for values of the wrong type.
#include "platform/shell/arg_reader.h"

#include <variant>

namespace ovp {
namespace {

using nlohmann::json;

// Reads a command's arguments by key, turning absent or mistyped values into error texts that name
// the key and the command. The typed readers build on optional_value, which tells a failed lookup
// from an absent key; string_at first tries a shortcut for plain strings. The required forms wrap
// the optional lookups and turn absence into the missing-key error.
std::string invalid_args(std::string_view key, std::string_view cmd, const std::string& reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " + reason;
}

// The reader's name for a value of the wrong type, as in "integer `5`".
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: {
      std::string text = v.dump();
      // Text with neither a point nor an exponent would read as an integer, so it gets ".0";
      // "1e+20" stays as it is.
      if (text.find_first_of(".eE") == std::string::npos) text += ".0";
      return "floating point `" + text + "`";
    }
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    case json::value_t::discarded: break;
  }
  return "unknown value";
}

std::string type_reason(const json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

}  // namespace

Error ArgReader::wrong_type(std::string_view key, const json& v, std::string_view expected) const {
  return Error{invalid_args(key, command_, type_reason(v, expected))};
}

// The reason names command and key again after the common prefix: for key "id" of command "open"
// it ends in "command open missing required key id".
Error ArgReader::missing(std::string_view key) const {
  return Error{invalid_args(key, command_,
                            "command " + std::string(command_) + " missing required key " + std::string(key))};
}

// There are three outcomes: an error, a null pointer for an absent value, or a pointer into the
// JSON itself, which is not copied and must not outlive it.
Result<const json*> ArgReader::optional_value(std::string_view key) const {
  // A bytes payload has no keys, so even an optional argument fails here instead of counting as
  // absent.
  if (std::holds_alternative<std::vector<uint8_t>>(body_)) {
    return Error{"command " + std::string(command_) + " expected a value for key " + std::string(key) +
                 " but the IPC call used a bytes payload"};
  }
  const json& body = *json_value(body_);
  if (!body.is_object()) return static_cast<const json*>(nullptr);
  auto it = body.find(key);
  // An explicit null counts as absent, so a required key set to null is reported as missing, not
  // as a wrong type.
  if (it == body.end() || it->is_null()) return static_cast<const json*>(nullptr);
  return &*it;
}

// A plain string member of JSON arguments is read without their value.
Result<std::optional<std::string_view>> ArgReader::string_at(std::string_view key) const {
  if (const auto* args = std::get_if<JsonArgs>(&body_)) {
    // An empty answer from plain_string settles nothing; the full lookup below then decides
    // between absent, null and a wrong type.
    if (auto plain = args->plain_string(key)) return std::optional<std::string_view>(*plain);
  }
  auto v = optional_value(key);
  if (!v) return v.error();
  if (!*v) return std::optional<std::string_view>();
  if (!(*v)->is_string()) return wrong_type(key, **v, "a string");
  return std::optional<std::string_view>((*v)->get_ref<const std::string&>());
}

// Copies the text, so the result does not depend on the arguments' lifetime as the view from
// string_at does.
Result<std::optional<std::string>> ArgReader::optional_string(std::string_view key) const {
  auto v = string_at(key);
  if (!v) return v.error();
  if (!*v) return std::optional<std::string>();
  return std::optional<std::string>(**v);
}

Result<std::string_view> ArgReader::required_string_view(std::string_view key) const {
  auto v = string_at(key);
  if (!v) return v.error();
  if (!*v) return missing(key);
  return **v;
}

Result<std::string> ArgReader::required_string(std::string_view key) const {
  auto v = required_string_view(key);
  if (!v) return v.error();
  return std::string(*v);
}

Result<std::vector<std::string>> ArgReader::required_strings(std::string_view key) const {
  auto v = optional_value(key);
  if (!v) return v.error();
  if (!*v) return missing(key);
  if (!(*v)->is_array()) return wrong_type(key, **v, "a sequence");
  std::vector<std::string> out;
  for (const json& item : **v) {
    // One bad element fails the whole list: ["a", 5] gives "invalid type: integer `5`, expected a
    // string" under the list's key. An empty array passes and gives an empty vector.
    if (!item.is_string()) return wrong_type(key, item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::optional<double>> ArgReader::optional_number(std::string_view key) const {
  auto v = optional_value(key);
  if (!v) return v.error();
  if (!*v) return std::optional<double>();
  // Integers are accepted too, but beyond 2^53 they may be rounded: 9007199254740993 becomes
  // 9007199254740992.
  if (!(*v)->is_number()) return wrong_type(key, **v, "f64");
  return std::optional<double>((*v)->get<double>());
}

Result<std::optional<float>> ArgReader::optional_f32(std::string_view key) const {
  auto v = optional_value(key);
  if (!v) return v.error();
  if (!*v) return std::optional<float>();
  const json& n = **v;
  // Each integer form converts straight to the nearest float; going through
  // double first could round twice.
  if (n.is_number_unsigned()) return std::optional<float>(static_cast<float>(n.get<uint64_t>()));
  // is_number_integer is also true for unsigned values, so the unsigned test has to come first;
  // otherwise values above the int64_t maximum would be read as negative.
  if (n.is_number_integer()) return std::optional<float>(static_cast<float>(n.get<int64_t>()));
  if (n.is_number_float()) return std::optional<float>(static_cast<float>(n.get<double>()));
  return wrong_type(key, n, "f32");
}

Result<std::optional<uint64_t>> ArgReader::optional_u64(std::string_view key) const {
  auto v = optional_value(key);
  if (!v) return v.error();
  if (!*v) return std::optional<uint64_t>();
  const json& n = **v;
  if (n.is_number_unsigned()) return std::optional<uint64_t>(n.get<uint64_t>());
  if (n.is_number_integer()) {
    // A non-negative number stored as signed is still accepted. For -1 the type is right but the
    // range is not, so the text says "invalid value: integer `-1`, expected u64".
    if (n.get<int64_t>() >= 0) return std::optional<uint64_t>(static_cast<uint64_t>(n.get<int64_t>()));
    return Error{invalid_args(key, command_, "invalid value: " + describe(n) + ", expected u64")};
  }
  // Floats end here even when whole: 5.0 is refused, not converted.
  return wrong_type(key, n, "u64");
}

Result<uint64_t> ArgReader::required_u64(std::string_view key) const {
  auto v = optional_u64(key);
  if (!v) return v.error();
  if (!*v) return missing(key);
  return **v;
}

}  // namespace ovp
