// File: command_args.cc
// Reading a page command's arguments by key, with the window shell's error
// texts, and the one reply of a call.
#include "src/common/command_args.h"

#include <cmath>
#include <string>
#include <variant>

namespace orvex {
namespace {

using nlohmann::json;

std::string invalid_args(std::string_view key, const std::string& cmd, const std::string& reason) {
  return "invalid args `" + std::string(key) + "` for command `" + cmd + "`: " + reason;
}

std::string missing_key(std::string_view key, const std::string& cmd) {
  return invalid_args(key, cmd, "command " + cmd + " missing required key " + std::string(key));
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

std::string wrong_type(const json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

// The argument's value: nothing when absent or null; an error for a bytes
// payload. A payload that is not an object holds no keys.
ovp::Result<const json*> lookup(const ovp::Invoke& call, std::string_view key) {
  if (std::holds_alternative<std::vector<uint8_t>>(call.body)) {
    return ovp::Error{"command " + call.command + " expected a value for key " + std::string(key) +
                      " but the IPC call used a bytes payload"};
  }
  const json& body = *ovp::json_value(call.body);
  if (!body.is_object()) return static_cast<const json*>(nullptr);
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return static_cast<const json*>(nullptr);
  return &*it;
}

// A text argument as a view into the payload; nothing when absent or null.
// A plain string member of JSON arguments is read without their value.
ovp::Result<std::optional<std::string_view>> string_at(const ovp::Invoke& call, std::string_view key) {
  if (const auto* args = std::get_if<ovp::JsonArgs>(&call.body)) {
    if (auto plain = args->plain_string(key)) return std::optional<std::string_view>(*plain);
  }
  auto v = lookup(call, key);
  if (!v) return v.error();
  if (!*v) return std::optional<std::string_view>();
  if (!(*v)->is_string()) return ovp::Error{invalid_args(key, call.command, wrong_type(**v, "a string"))};
  return std::optional<std::string_view>((*v)->get_ref<const std::string&>());
}

}  // namespace

ovp::Result<ovp::WebviewWindow> calling_window(const ovp::Invoke& call) {
  if (!call.window) return ovp::Error{"current webview is not a WebviewWindow"};
  return *call.window;
}

ovp::Result<std::optional<std::string>> optional_string(const ovp::Invoke& call, std::string_view key) {
  auto v = string_at(call, key);
  if (!v) return v.error();
  if (!*v) return std::optional<std::string>();
  return std::optional<std::string>(**v);
}

ovp::Result<std::string_view> required_string_view(const ovp::Invoke& call, std::string_view key) {
  auto v = string_at(call, key);
  if (!v) return v.error();
  if (!*v) return ovp::Error{missing_key(key, call.command)};
  return **v;
}

ovp::Result<std::string> required_string(const ovp::Invoke& call, std::string_view key) {
  auto v = required_string_view(call, key);
  if (!v) return v.error();
  return std::string(*v);
}

ovp::Result<std::optional<double>> optional_number(const ovp::Invoke& call, std::string_view key) {
  auto v = lookup(call, key);
  if (!v) return v.error();
  if (!*v) return std::optional<double>();
  if (!(*v)->is_number()) return ovp::Error{invalid_args(key, call.command, wrong_type(**v, "f64"))};
  return std::optional<double>((*v)->get<double>());
}

ovp::Result<std::optional<float>> optional_f32(const ovp::Invoke& call, std::string_view key) {
  auto v = lookup(call, key);
  if (!v) return v.error();
  if (!*v) return std::optional<float>();
  const json& n = **v;
  // Each integer form converts straight to the nearest float; going through
  // double first could round twice.
  if (n.is_number_unsigned()) return std::optional<float>(static_cast<float>(n.get<uint64_t>()));
  if (n.is_number_integer()) return std::optional<float>(static_cast<float>(n.get<int64_t>()));
  if (n.is_number_float()) return std::optional<float>(static_cast<float>(n.get<double>()));
  return ovp::Error{invalid_args(key, call.command, wrong_type(n, "f32"))};
}

ovp::Result<std::optional<uint64_t>> optional_u64(const ovp::Invoke& call, std::string_view key) {
  auto v = lookup(call, key);
  if (!v) return v.error();
  if (!*v) return std::optional<uint64_t>();
  const json& n = **v;
  if (n.is_number_unsigned()) return std::optional<uint64_t>(n.get<uint64_t>());
  if (n.is_number_integer()) {
    if (n.get<int64_t>() >= 0) return std::optional<uint64_t>(static_cast<uint64_t>(n.get<int64_t>()));
    return ovp::Error{invalid_args(key, call.command, "invalid value: " + describe(n) + ", expected u64")};
  }
  return ovp::Error{invalid_args(key, call.command, wrong_type(n, "u64"))};
}

void reply(ovp::Invoke& call, const ovp::Result<nlohmann::json>& result) {
  if (!result) {
    call.resolver.reject(result.error().message);
    return;
  }
  // A value the writer refuses (text that is not UTF-8) becomes a failure
  // with the writer's own text.
  try {
    (void)result->dump();
  } catch (const nlohmann::json::exception& e) {
    call.resolver.reject(e.what());
    return;
  }
  call.resolver.resolve(*result);
}

}  // namespace orvex
