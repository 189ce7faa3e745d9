// File: fuzz_command_args.cc
// The argument reader on any JSON payload (or raw bytes when it does not
// parse): every reader answers a value or a text, and the reply is one answer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "src/common/command_args.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ovp::Invoke call;
  call.command = "orvex_fuzz";
  auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    call.body = std::vector<uint8_t>(data, data + size);
  } else {
    call.body = parsed;
  }
  int answers = 0;
  call.resolver = ovp::InvokeResolver::for_testing([&](bool, const std::string&) { ++answers; });
  for (const char* key : {"text", "lang", "rate", "total", "width", ""}) {
    auto check = [](const auto& r) {
      if (!r && r.error().message.empty()) std::abort();
    };
    check(orvex::required_string(call, key));
    check(orvex::optional_string(call, key));
    check(orvex::optional_number(call, key));
    check(orvex::optional_f32(call, key));
    check(orvex::optional_u64(call, key));
  }
  const auto* body = std::get_if<nlohmann::json>(&call.body);
  orvex::reply(call, body ? ovp::Result<nlohmann::json>(*body) : ovp::Result<nlohmann::json>(ovp::Error{"bytes"}));
  if (answers != 1) std::abort();
  return 0;
}
