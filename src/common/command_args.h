// File: command_args.h
// Reading a page command's arguments, with the window shell's texts (the
// shell's one reader, ovp::ArgReader, naming the call's command), and
// answering it (the command reply).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"
#include "platform/shell/shell.h"

namespace orvex {

// The calling window, or "current webview is not a WebviewWindow".
ovp::Result<ovp::WebviewWindow> calling_window(const ovp::Invoke& call);

// A required text argument: missing/null gives
// "invalid args `KEY` for command `CMD`: command CMD missing required key KEY";
// a wrong type the reader's reason; a bytes payload the bytes-payload text.
ovp::Result<std::string> required_string(const ovp::Invoke& call, std::string_view key);
// The same answers as a view into the call's payload, valid while the call
// keeps it: a large text is not copied.
ovp::Result<std::string_view> required_string_view(const ovp::Invoke& call, std::string_view key);
ovp::Result<std::optional<std::string>> optional_string(const ovp::Invoke& call, std::string_view key);
// Any JSON number, as a 64-bit float.
ovp::Result<std::optional<double>> optional_number(const ovp::Invoke& call, std::string_view key);
// Any JSON number, narrowed to the nearest 32-bit float.
ovp::Result<std::optional<float>> optional_f32(const ovp::Invoke& call, std::string_view key);
// A JSON integer held as non-negative (no fraction, no exponent).
ovp::Result<std::optional<uint64_t>> optional_u64(const ovp::Invoke& call, std::string_view key);

// The command reply: success as compact JSON, failure as the bare text.
void reply(ovp::Invoke& call, const ovp::Result<nlohmann::json>& result);
inline void reply_ok(ovp::Invoke& call, const nlohmann::json& value = nullptr) { reply(call, value); }
inline void reply_error(ovp::Invoke& call, std::string text) { reply(call, ovp::Error{std::move(text)}); }

}  // namespace orvex
