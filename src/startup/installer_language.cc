// File: installer_language.cc
#include "src/startup/installer_language.h"

#include <vector>

#include "platform/os/process.h"
#include "platform/text/unicode.h"

namespace orvex {
namespace {

// HKCU\Software\<manufacturer>\<product>
std::string registry_key(std::string_view manufacturer, std::string_view product) {
  std::string key = "HKCU\\Software\\";
  key += manufacturer;
  key += '\\';
  key += product;
  return key;
}

}  // namespace

std::string last_word(std::string_view output) {
  const std::string text = ovp::unicode::to_valid_utf8(output);
  size_t word_begin = 0;
  size_t word_end = 0;
  size_t pos = 0;
  bool in_word = false;
  size_t start = 0;
  while (pos < text.size()) {
    const size_t here = pos;
    const char32_t c = ovp::unicode::next_code_point(text, pos);
    if (ovp::unicode::is_white_space(c)) {
      if (in_word) {
        word_begin = start;
        word_end = here;
        in_word = false;
      }
    } else if (!in_word) {
      in_word = true;
      start = here;
    }
  }
  if (in_word) {
    word_begin = start;
    word_end = text.size();
  }
  return text.substr(word_begin, word_end - word_begin);
}

std::optional<uint32_t> parse_u32_strict(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::optional<std::string> installer_language(const std::optional<std::string>& product_name,
                                              const std::optional<std::string>& publisher,
                                              const std::string& identifier) {
  const std::string product = product_name.value_or("");
  std::vector<std::string> candidates;
  if (publisher) candidates.push_back(*publisher);
  if (const auto dot = identifier.find('.'); dot != std::string::npos) {
    const auto next = identifier.find('.', dot + 1);
    candidates.push_back(identifier.substr(dot + 1, next == std::string::npos ? std::string::npos
                                                                                : next - dot - 1));
  }

  for (const auto& manufacturer : candidates) {
    ovp::process::Command command;
    command.program = "reg";
    command.args = {"query", registry_key(manufacturer, product), "/v", "Installer Language"};
    command.in = ovp::process::Stdio::kNull;  // an empty standard input
    command.out = ovp::process::Stdio::kCapture;
    command.err = ovp::process::Stdio::kNull;
    auto output = ovp::process::run(command);
    if (!output) continue;
    const auto number = parse_u32_strict(last_word(output->out));
    if (!number) continue;
    switch (*number & 0x3FF) {
      case 0x29: return "fa";
      case 0x09: return "en";
      case 0x01: return "ar";
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace orvex
