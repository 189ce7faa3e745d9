// File: fuzz_command_args.cc
// The argument reader on any JSON payload (or raw bytes when it does not
// parse): every reader answers a value or a text, and the reply is one answer.
// The same text as the channel hands it over (JsonArgs): nlohmann's verdict,
// and every reader's answer the one it gives on nlohmann's value.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/arg_reader.h"
#include "src/common/command_args.h"

namespace {

const char* const KEYS[] = {"text", "lang", "rate", "total", "width", "data", "k", ""};

// Each reader's outcome on `key` as one text.
std::string outcomes(const ovp::Invoke& call, const char* key) {
  std::ostringstream out;
  out.precision(17);
  auto put = [&](const auto& r, auto show) {
    if (!r) {
      if (r.error().message.empty()) std::abort();
      out << "err:" << r.error().message << '\n';
    } else {
      show(*r);
      out << '\n';
    }
  };
  auto opt = [&](const auto& v) {
    if (v) {
      out << *v;
    } else {
      out << "none";
    }
  };
  put(orvex::required_string(call, key), [&](const std::string& s) { out << s; });
  put(orvex::required_string_view(call, key), [&](std::string_view s) { out << s; });
  put(orvex::optional_string(call, key), opt);
  put(orvex::optional_number(call, key), opt);
  put(orvex::optional_f32(call, key), opt);
  put(orvex::optional_u64(call, key), opt);
  // The shell's reader as its plugins use it.
  const ovp::ArgReader args(call.body, call.command);
  put(args.required_u64(key), [&](uint64_t v) { out << v; });
  put(args.required_strings(key), [&](const std::vector<std::string>& v) {
    for (const auto& s : v) out << s.size() << ':' << s;
  });
  put(args.optional_value(key), [&](const nlohmann::json* v) { out << (v ? v->dump() : "none"); });
  return out.str();
}

}  // namespace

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

  auto args = ovp::JsonArgs::read(text);
  if (args.has_value() == parsed.is_discarded()) std::abort();
  if (ovp::JsonArgs::read_quick_for_testing(text) && parsed.is_discarded()) std::abort();
  ovp::Invoke channel;
  channel.command = call.command;
  if (args) channel.body = *args;

  for (const char* key : KEYS) {
    const std::string want = outcomes(call, key);
    if (args) {
      if (outcomes(channel, key) != want) std::abort();
      if (auto plain = args->plain_string(key); plain && parsed.at(key) != *plain) std::abort();
    }
  }
  if (args && args->value() != parsed) std::abort();
  const auto* body = std::get_if<nlohmann::json>(&call.body);
  orvex::reply(call, body ? ovp::Result<nlohmann::json>(*body) : ovp::Result<nlohmann::json>(ovp::Error{"bytes"}));
  if (answers != 1) std::abort();
  return 0;
}
