// File: installer_language_test.cc
// The boot language from a fake "reg" on PATH: the candidates, the strict
// number, the primary language, and a missing tool.
#include "src/startup/installer_language.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace orvex {
namespace {

namespace fs = std::filesystem;

// A temporary folder holding a fake "reg" that logs its arguments (one per
// line, a blank line after each call) and prints out.<call number>.
class FakeReg : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ov-reg-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const fs::path reg = dir_ / "reg";
    std::ofstream(reg) << "#!/bin/sh\n"
                          "d=$(dirname \"$0\")\n"
                          "n=$(grep -c '^$' \"$d/log\" 2>/dev/null || true)\n"
                          "n=$((${n:-0} + 1))\n"
                          "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$d/log\"; done\n"
                          "printf '\\n' >> \"$d/log\"\n"
                          "[ -f \"$d/out.$n\" ] && cat \"$d/out.$n\"\n"
                          "echo 'ERROR: ignored' >&2\n"
                          "exit 1\n";
    ASSERT_EQ(chmod(reg.c_str(), 0755), 0);
    if (const char* p = std::getenv("PATH")) old_path_ = p;
    setenv("PATH", (dir_.string() + ":/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }

  void output(int call, const std::string& text) { std::ofstream(dir_ / ("out." + std::to_string(call)), std::ios::binary) << text; }
  void reset() {
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename() != "reg") fs::remove(e.path());
    }
  }
  // The arguments of each call.
  std::vector<std::vector<std::string>> calls() {
    std::ifstream in(dir_ / "log");
    std::vector<std::vector<std::string>> out;
    std::vector<std::string> current;
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) {
        out.push_back(current);
        current.clear();
      } else {
        current.push_back(line);
      }
    }
    return out;
  }

  fs::path dir_;
  std::string old_path_;
};

const std::optional<std::string> kProduct = "Orvex-kvt";
const std::string kIdentifier = "io.orvex.desktop.kvt";

TEST_F(FakeReg, OneCandidateFromTheIdentifier) {
  struct Case {
    std::string out;
    std::optional<std::string> lang;
  };
  const Case cases[] = {
      {"\r\nHKEY_CURRENT_USER\\Software\\orvex\\Orvex-kvt\r\n    Installer Language    REG_SZ    1065\r\n\r\n", "fa"},
      {"    Installer Language    REG_SZ    1033", "en"},
      {"    Installer Language    REG_SZ    1025\n", "ar"},
      {"    Installer Language    REG_SZ    2057\n", "en"},
      {"    Installer Language    REG_SZ    +1065\n", "fa"},
      {"41", "fa"},
      {"0041", "fa"},
      {"x\u00a01065", "fa"},      // split at Unicode white space
      {"\xff\xfe 1065\n", "fa"},  // bytes that are not UTF-8 are no word of their own
      {"3084", std::nullopt},      // primary 0x0C
      {"-1065", std::nullopt},
      {"0x429", std::nullopt},
      {"1065a", std::nullopt},
      {"1065 REG_SZ", std::nullopt},  // the last word counts
      {"+", std::nullopt},
      {"++1065", std::nullopt},
      {"１０６５", std::nullopt},  // not ASCII digits
      {"4294967295", std::nullopt},  // primary 0x3FF
      {"4294967296", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"4294966313", "fa"},  // 0xFFFFFC29, the largest value that still reads
      {"", std::nullopt},
      {" \n\t ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    reset();
    output(1, c.out);
    EXPECT_EQ(installer_language(kProduct, std::nullopt, kIdentifier), c.lang);
    const std::vector<std::vector<std::string>> expected = {
        {"query", "HKCU\\Software\\orvex\\Orvex-kvt", "/v", "Installer Language"}};
    EXPECT_EQ(calls(), expected);
  }
}

TEST_F(FakeReg, CandidatesInTurn) {
  struct Case {
    std::optional<std::string> publisher;
    std::string identifier;
    std::vector<std::string> outs;
    std::optional<std::string> lang;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      // The publisher first; no number there moves on to the identifier's segment.
      {"Maker", kIdentifier, {"-1065", "1025"}, "ar",
       {"HKCU\\Software\\Maker\\Orvex-kvt", "HKCU\\Software\\orvex\\Orvex-kvt"}},
      {"Maker", kIdentifier, {"1033", "1065"}, "en", {"HKCU\\Software\\Maker\\Orvex-kvt"}},
      // Another language ends the search at once.
      {"Maker", kIdentifier, {"3084", "1065"}, std::nullopt, {"HKCU\\Software\\Maker\\Orvex-kvt"}},
      {"Maker", kIdentifier, {"", ""}, std::nullopt,
       {"HKCU\\Software\\Maker\\Orvex-kvt", "HKCU\\Software\\orvex\\Orvex-kvt"}},
      // Without a "." only the publisher is tried; with neither, nothing runs.
      {"Maker", "plain", {"", "1065"}, std::nullopt, {"HKCU\\Software\\Maker\\Orvex-kvt"}},
      {std::nullopt, "plain", {"1065"}, std::nullopt, {}},
      // The second segment may be empty, or run to the end.
      {std::nullopt, "io..kvt", {"1065"}, "fa", {"HKCU\\Software\\\\Orvex-kvt"}},
      {std::nullopt, "io.maker", {"1065"}, "fa", {"HKCU\\Software\\maker\\Orvex-kvt"}},
      {"", ".x.y", {"", "1065"}, "fa", {"HKCU\\Software\\\\Orvex-kvt", "HKCU\\Software\\x\\Orvex-kvt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.publisher.value_or("(none)") + " / " + c.identifier);
    reset();
    for (size_t i = 0; i < c.outs.size(); ++i) output(static_cast<int>(i + 1), c.outs[i]);
    EXPECT_EQ(installer_language(kProduct, c.publisher, c.identifier), c.lang);
    std::vector<std::string> keys;
    for (const auto& call : calls()) {
      ASSERT_EQ(call.size(), 4u);
      keys.push_back(call[1]);
    }
    EXPECT_EQ(keys, c.keys);
  }
}

TEST_F(FakeReg, NoProductNameGivesAnEmptyProductPart) {
  output(1, "1065");
  EXPECT_EQ(installer_language(std::nullopt, std::nullopt, kIdentifier), "fa");
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0][1], "HKCU\\Software\\orvex\\");
}

TEST_F(FakeReg, MissingRegGivesNothing) {
  fs::remove(dir_ / "reg");
  setenv("PATH", dir_.c_str(), 1);
  EXPECT_EQ(installer_language(kProduct, std::string("Maker"), kIdentifier), std::nullopt);
}

}  // namespace
}  // namespace orvex
