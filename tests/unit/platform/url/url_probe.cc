// File: url_probe.cc
// Reads {"input","base"} objects, one per line, and writes the parsed URL's
// components (named as a browser's `URL` names them) or {"failure":true}.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/url/url.h"

namespace {

// Turns one JSON request into the components of a parsed URL or a failure object, while main reads
// requests line by line and prints one line for each that is not empty.
nlohmann::json describe(const nlohmann::json& request) {
  const nlohmann::json failure = {{"failure", true}};
  if (!request.is_object() || !request.contains("input") || !request["input"].is_string()) {
    return failure;
  }
  std::optional<ovp::Url> base;
  // A base that is not a string is ignored, but a string that does not parse fails the request.
  if (request.contains("base") && request["base"].is_string()) {
    auto parsed = ovp::Url::parse(request["base"].get<std::string>());
    if (!parsed) return failure;
    // Moved to the outer variable because the parse below takes a pointer to it.
    base = std::move(*parsed);
  }
  auto url = ovp::Url::parse(request["input"].get<std::string>(), base ? &*base : nullptr);
  if (!url) return failure;
  return {
      {"href", url->href()},
      {"origin", url->origin()},
      {"protocol", url->protocol()},
      {"username", url->username()},
      {"password", url->password()},
      {"host", url->host_and_port()},
      {"hostname", url->hostname()},
      {"port", url->port_string()},
      {"pathname", url->pathname()},
      {"search", url->search()},
      {"hash", url->hash()},
  };
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    // Broken JSON gives a discarded value, which is not an object, so describe reports a failure
    // and the loop goes on.
    auto request = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    // Bytes that are not UTF-8 are replaced instead of throwing.
    std::cout << describe(request).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              << '\n';
  }
  return 0;
}
