// File: speech.h
// Speech output through the speech-dispatcher client "spd-say": the probe,
// the rate argument, and the three "tts_*" commands (main thread).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/os/process.h"
#include "platform/shell/shell.h"

namespace orvex {

inline constexpr size_t TTS_MAX_CHARS = 400;

// "spd-say" when "which spd-say" could be run and exited with 0; else nothing.
std::optional<std::string> find_spd_say();

// The client's rate argument for the page's rate, as decimal text.
std::string speech_rate_arg(float rate);

// The first `max_chars` Unicode scalar values of `text`, cut between whole
// characters.
std::string_view cut_to_chars(std::string_view text, size_t max_chars);

// The language passed after "-l": `lang` up to its first "-" or "_".
std::string_view speech_language(std::string_view lang);

// The speaking command for an already cut text. The text comes after "--"
// so that it can never be read as an option.
ovp::process::Command speak_command(const std::string& program, std::string_view text,
                                    const std::optional<std::string>& lang, float rate);

void tts_available(ovp::Invoke& call);
void tts_stop(ovp::Invoke& call);
void tts_speak(ovp::Invoke& call);

// Forgets the once-per-process probe result (tests only).
void reset_tts_cache_for_testing();

}  // namespace orvex
