// File: json_args.h
// A page command's JSON arguments as the page sent them. Made only from a
// text that nlohmann's reader accepts; the value is built on first use, and
// a top-level member that is a plain string can be read without it.
//
//   auto args = ovp::JsonArgs::read(std::move(body));   // nothing: not JSON
//   if (auto data = args->plain_string("data")) use(*data);
//   else use(args->value()["data"]);
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ovp {

// Spare capacity after the text that saves read() a copy: the quick check
// reads up to this many bytes past the end.
inline constexpr size_t JSON_ARGS_PADDING = 64;

class JsonArgs {
 public:
  // The arguments in `text`, or nothing when nlohmann's reader refuses it.
  // A quick check (simdjson) vouches for plain texts; nlohmann's reader
  // judges every text the check does not vouch for.
  static std::optional<JsonArgs> read(std::string text);

  // An empty buffer with room for a text of `size` bytes and the padding:
  // the memory of arguments that are gone when there is some, so that a
  // large body after a large body does not fault in fresh pages.
  static std::string buffer_for(size_t size);

  // The quick check alone: the arguments when it vouches for `text`,
  // nothing when it leaves the text to nlohmann's reader.
  static std::optional<JsonArgs> read_quick_for_testing(std::string text);

  const std::string& text() const;

  // nlohmann's value of the text, parsed on the first call; thread-safe.
  const nlohmann::json& value() const;

  // The value of the top-level member `key` when the quick check has read
  // it exactly: the text is an object whose keys have no escapes, `key`
  // occurs once, and its value is a string without escapes. The view points
  // into text(). Nothing otherwise (ask value()).
  std::optional<std::string_view> plain_string(std::string_view key) const;

  struct State;

 private:
  explicit JsonArgs(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;  // shared by copies
};

}  // namespace ovp
