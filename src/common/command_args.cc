// File: command_args.cc
// Reading a page command's arguments by key through the window shell's one
// reader (its texts name the call's command), and the one reply of a call.
#include "src/common/command_args.h"

#include "platform/shell/arg_reader.h"

namespace orvex {
namespace {

ovp::ArgReader reader_of(const ovp::Invoke& call) { return ovp::ArgReader(call.body, call.command); }

}  // namespace

ovp::Result<ovp::WebviewWindow> calling_window(const ovp::Invoke& call) {
  if (!call.window) return ovp::Error{"current webview is not a WebviewWindow"};
  return *call.window;
}

ovp::Result<std::optional<std::string>> optional_string(const ovp::Invoke& call, std::string_view key) {
  return reader_of(call).optional_string(key);
}

ovp::Result<std::string_view> required_string_view(const ovp::Invoke& call, std::string_view key) {
  return reader_of(call).required_string_view(key);
}

ovp::Result<std::string> required_string(const ovp::Invoke& call, std::string_view key) {
  return reader_of(call).required_string(key);
}

ovp::Result<std::optional<double>> optional_number(const ovp::Invoke& call, std::string_view key) {
  return reader_of(call).optional_number(key);
}

ovp::Result<std::optional<float>> optional_f32(const ovp::Invoke& call, std::string_view key) {
  return reader_of(call).optional_f32(key);
}

ovp::Result<std::optional<uint64_t>> optional_u64(const ovp::Invoke& call, std::string_view key) {
  return reader_of(call).optional_u64(key);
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
