// File: speech_test.cc
// Speech: the rate argument, the cut and language rules, and the three
// commands against a fake "which" and "spd-say" on PATH that record their
// argument lists.
#include "src/commands/speech.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "tests/support/call_helpers.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Answer;
using testing::call_once;

TEST(SpeechRateArg, FollowsTheFloatSteps) {
  struct Case {
    float rate;
    const char* expect;
  } cases[] = {
      {1.0f, "0"},    {1.5f, "50"},    {1.125f, "13"},   {0.5f, "-50"},  {0.125f, "-88"},
      {0.1f, "-90"},  {0.0f, "-90"},   {-1.0f, "-90"},   {-1e30f, "-90"}, {2.0f, "100"},
      {3.0f, "100"},  {1e30f, "100"},  {1.994f, "99"},
      // Where 32-bit steps round differently from 64-bit ones.
      {0.105f, "-90"}, {0.115f, "-89"}, {1.255f, "26"}, {1.385f, "39"},
      {std::numeric_limits<float>::infinity(), "100"},   {-std::numeric_limits<float>::infinity(), "-90"},
      {std::nanf(""), "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(speech_rate_arg(c.rate), c.expect);
  }
}

TEST(Speech, CutCountsCharactersNotBytes) {
  const std::string fa = "سلام";  // 4 characters, 8 bytes
  EXPECT_EQ(cut_to_chars(fa, 2), "سل");
  EXPECT_EQ(cut_to_chars(fa, 10), fa);
  EXPECT_EQ(cut_to_chars("abc", 0), "");
  EXPECT_EQ(cut_to_chars("a\xF0\x9F\x98\x80" "b", 2), "a\xF0\x9F\x98\x80");
}

TEST(Speech, LanguagePrefixAndArgumentList) {
  struct Case {
    std::optional<std::string> lang;
    std::vector<std::string> args;
  } cases[] = {
      {std::nullopt, {"-r", "0", "--", "-o hi"}},
      {"fa-IR", {"-r", "0", "-l", "fa", "--", "-o hi"}},
      {"en_US", {"-r", "0", "-l", "en", "--", "-o hi"}},
      {"DE", {"-r", "0", "-l", "DE", "--", "-o hi"}},
      {"", {"-r", "0", "-l", "", "--", "-o hi"}},
      {"-x", {"-r", "0", "-l", "", "--", "-o hi"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang.value_or("<none>"));
    auto cmd = speak_command("spd-say", "-o hi", c.lang, 1.0f);
    EXPECT_EQ(cmd.program, "spd-say");
    EXPECT_EQ(cmd.args, c.args);
    EXPECT_EQ(cmd.in, ovp::process::Stdio::kInherit);
    EXPECT_EQ(cmd.out, ovp::process::Stdio::kNull);
    EXPECT_EQ(cmd.err, ovp::process::Stdio::kNull);
  }
}

// A PATH holding only fake tools that append "name|arg|arg..." lines to a log.
class FakeSpeechTools : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ov-speech-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    log_ = dir_ / "calls.log";
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", dir_.c_str(), 1);
    reset_tts_cache_for_testing();
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
    reset_tts_cache_for_testing();
  }

  void write_tool(const std::string& name, const std::string& body) {
    const fs::path p = dir_ / name;
    std::ofstream(p) << "#!/bin/sh\n"
                     << "{ printf '%s' " << name << "; for a in \"$@\"; do printf '|%s' \"$a\"; done; echo; } >> '"
                     << log_.string() << "'\n"
                     << body;
    chmod(p.c_str(), 0755);
  }
  void install_which() { write_tool("which", "[ -x \"" + dir_.string() + "/$1\" ] && exit 0\nexit 1\n"); }
  void install_spd_say() { write_tool("spd-say", "exit 0\n"); }

  std::vector<std::string> calls() const {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The speaking process is not waited for: wait until `n` calls are logged.
  std::vector<std::string> wait_for_calls(size_t n) const {
    for (int i = 0; i < 1000 && calls().size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return calls();
  }

  fs::path dir_;
  fs::path log_;
  std::string old_path_;
};

TEST_F(FakeSpeechTools, WithoutWhichNothingIsAvailable) {
  EXPECT_FALSE(find_spd_say());
  EXPECT_EQ(call_once("tts_available", json::object(), tts_available).body, "false");
  Answer stop = call_once("tts_stop", json::object(), tts_stop);
  EXPECT_TRUE(stop.ok);
  EXPECT_EQ(stop.body, "null");
  // The probe comes before the blank test.
  Answer speak = call_once("tts_speak", json{{"text", "   "}}, tts_speak);
  EXPECT_FALSE(speak.ok);
  EXPECT_EQ(speak.body, "no tts backend");
}

TEST_F(FakeSpeechTools, WhichWithoutSpdSay) {
  install_which();
  EXPECT_FALSE(find_spd_say());
  EXPECT_EQ(call_once("tts_available", json::object(), tts_available).body, "false");
  EXPECT_EQ(call_once("tts_speak", json{{"text", "hi"}}, tts_speak).body, "no tts backend");
  EXPECT_EQ(call_once("tts_stop", json::object(), tts_stop).body, "null");
  // Each command ran "which spd-say" and nothing else.
  EXPECT_EQ(calls(), std::vector<std::string>(4, "which|spd-say"));
}

TEST_F(FakeSpeechTools, AvailabilityIsProbedOncePerProcess) {
  install_which();
  install_spd_say();
  EXPECT_EQ(call_once("tts_available", json::object(), tts_available).body, "true");
  fs::remove(dir_ / "spd-say");
  EXPECT_EQ(call_once("tts_available", json::object(), tts_available).body, "true");
  EXPECT_EQ(calls(), (std::vector<std::string>{"which|spd-say"}));
}

TEST_F(FakeSpeechTools, StopCancelsEveryTime) {
  install_which();
  install_spd_say();
  EXPECT_EQ(call_once("tts_stop", json::object(), tts_stop).body, "null");
  EXPECT_EQ(call_once("tts_stop", json::object(), tts_stop).body, "null");
  EXPECT_EQ(calls(), (std::vector<std::string>{"which|spd-say", "spd-say|-C", "which|spd-say", "spd-say|-C"}));
}

TEST_F(FakeSpeechTools, SpeakCancelsThenSpeaksWithTextAfterDoubleDash) {
  install_which();
  install_spd_say();
  const std::string long_text = std::string(399, 'a') + "bcdef" + std::string(96, 'z');  // 500 characters
  struct Case {
    json args;
    std::string speak_line;  // empty: nothing is spoken
  } cases[] = {
      {json{{"text", "  hello  "}}, "spd-say|-r|0|--|  hello  "},
      {json{{"text", "-o file hi"}, {"lang", "fa-IR"}, {"rate", 1.5}}, "spd-say|-r|50|-l|fa|--|-o file hi"},
      {json{{"text", "hi"}, {"lang", "en_US"}, {"rate", 3}}, "spd-say|-r|100|-l|en|--|hi"},
      {json{{"text", "hi"}, {"lang", ""}, {"rate", nullptr}}, "spd-say|-r|0|-l||--|hi"},
      {json{{"text", "hi"}, {"lang", nullptr}, {"rate", 0.125}}, "spd-say|-r|-88|--|hi"},
      {json{{"text", long_text}}, "spd-say|-r|0|--|" + std::string(399, 'a') + "b"},
      {json{{"text", std::string(400, ' ') + "word"}}, ""},
      {json{{"text", "\t\n\u00a0\u3000"}}, ""},
      {json{{"text", ""}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    fs::remove(log_);
    Answer got = call_once("tts_speak", c.args, tts_speak);
    EXPECT_TRUE(got.ok) << got.body;
    EXPECT_EQ(got.body, "null");
    if (c.speak_line.empty()) {
      EXPECT_EQ(calls(), (std::vector<std::string>{"which|spd-say"}));
    } else {
      EXPECT_EQ(wait_for_calls(3), (std::vector<std::string>{"which|spd-say", "spd-say|-C", c.speak_line}));
    }
  }
}

TEST_F(FakeSpeechTools, SpeakArgumentErrorsRunNothing) {
  install_which();
  install_spd_say();
  struct Case {
    json args;
    std::string expect;
  } cases[] = {
      {json::object(), "invalid args `text` for command `tts_speak`: command tts_speak missing required key text"},
      {json{{"text", nullptr}}, "invalid args `text` for command `tts_speak`: command tts_speak missing required key text"},
      {json{{"text", 1}}, "invalid args `text` for command `tts_speak`: invalid type: integer `1`, expected a string"},
      {json{{"text", "hi"}, {"lang", 7}},
       "invalid args `lang` for command `tts_speak`: invalid type: integer `7`, expected a string"},
      {json{{"text", "hi"}, {"rate", "fast"}},
       "invalid args `rate` for command `tts_speak`: invalid type: string \"fast\", expected f32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Answer got = call_once("tts_speak", c.args, tts_speak);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.body, c.expect);
  }
  EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace orvex
