// File: speech.cc
// The "tts_*" commands over "spd-say". The probe and the cancel wait for
// their child; the speaking process is started and let go.
#include "src/commands/speech.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/text/unicode.h"
#include "src/common/command_args.h"

namespace orvex {
namespace {

using ovp::process::Command;
using ovp::process::Stdio;

// The once-per-process answer of "tts_available"; main thread only.
struct TtsAvailableCache {
  bool probed = false;
  bool available = false;
};
TtsAvailableCache TTS_AVAILABLE_CACHE;

// Cancels current speech; the outcome does not matter.
void cancel_speech(const std::string& program) {
  (void)ovp::process::run(Command{program, {"-C"}});
}

int32_t saturate_to_i32(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

std::optional<std::string> find_spd_say() {
  auto done = ovp::process::run(Command{"which", {"spd-say"}, Stdio::kInherit, Stdio::kNull, Stdio::kNull});
  if (done && done->exit_code == 0) return std::string("spd-say");
  return std::nullopt;
}

std::string speech_rate_arg(float rate) {
  // 32-bit arithmetic throughout, step by step; a NaN stays NaN and becomes 0.
  float x = rate;
  if (x < 0.1f) x = 0.1f;
  if (x > 2.0f) x = 2.0f;
  const float shifted = x + (-1.0f);
  const float scaled = shifted * 100.0f;
  const float rounded = std::round(scaled);
  int32_t arg = saturate_to_i32(rounded);
  if (arg < -100) arg = -100;
  if (arg > 100) arg = 100;
  return std::to_string(arg);
}

std::string_view cut_to_chars(std::string_view text, size_t max_chars) {
  size_t pos = 0;
  for (size_t n = 0; n < max_chars && pos < text.size(); ++n) ovp::unicode::next_code_point(text, pos);
  return text.substr(0, pos);
}

std::string_view speech_language(std::string_view lang) {
  return lang.substr(0, lang.find_first_of("-_"));
}

Command speak_command(const std::string& program, std::string_view text, const std::optional<std::string>& lang,
                      float rate) {
  Command c{program, {"-r", speech_rate_arg(rate)}, Stdio::kInherit, Stdio::kNull, Stdio::kNull};
  if (lang) {
    c.args.emplace_back("-l");
    c.args.emplace_back(speech_language(*lang));
  }
  c.args.emplace_back("--");
  c.args.emplace_back(text);
  return c;
}

void tts_available(ovp::Invoke& call) {
  if (!TTS_AVAILABLE_CACHE.probed) {
    TTS_AVAILABLE_CACHE.available = find_spd_say().has_value();
    TTS_AVAILABLE_CACHE.probed = true;
  }
  reply_ok(call, TTS_AVAILABLE_CACHE.available);
}

void tts_stop(ovp::Invoke& call) {
  if (auto program = find_spd_say()) cancel_speech(*program);
  reply_ok(call);
}

void tts_speak(ovp::Invoke& call) {
  auto text = required_string(call, "text");
  if (!text) return reply_error(call, text.error().message);
  auto lang = optional_string(call, "lang");
  if (!lang) return reply_error(call, lang.error().message);
  auto rate = optional_f32(call, "rate");
  if (!rate) return reply_error(call, rate.error().message);

  auto program = find_spd_say();
  if (!program) return reply_error(call, "no tts backend");

  const std::string_view cut = cut_to_chars(*text, TTS_MAX_CHARS);
  // Only the blank test trims; the text is spoken as cut.
  const std::string valid = ovp::unicode::to_valid_utf8(cut);
  if (ovp::unicode::trim_white_space(valid).empty()) return reply_ok(call);

  cancel_speech(*program);
  auto started = ovp::process::spawn(speak_command(*program, cut, *lang, rate->value_or(1.0f)));
  if (!started) return reply_error(call, started.error().message);
  reply_ok(call);
}

void reset_tts_cache_for_testing() { TTS_AVAILABLE_CACHE = {}; }

}  // namespace orvex
