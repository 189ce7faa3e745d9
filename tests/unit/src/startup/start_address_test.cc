// File: start_address_test.cc
// The start address as a function of the argument list, and the window title
// by interface language.
#include "src/startup/start_address.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "orvex/build_settings.h"
#include "src/common/panel.h"

namespace orvex {
namespace {

// Replaces every "HOST" by the build's platform host (it may carry a port).
std::string with_host(std::string text, const std::string& host = orvex::build::kPlatformHost) {
  // The search starts over from the beginning after each replacement, so the loop ends only if the
  // host itself does not contain "HOST" in capitals.
  for (size_t at; (at = text.find("HOST")) != std::string::npos;) text.replace(at, 4, host);
  return text;
}

std::string upper(std::string s) {
  // Only ASCII letters move, by 32, as "k" (107) to "K" (75). Digits, punctuation and the bytes of
  // other characters stay, whatever the locale.
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return s;
}

TEST(ChooseStartAddress, AcceptsOnlyAnHttpsAddressOnThePanelHostAsTyped) {
  const std::string builtin(BUILTIN_PANEL_URL);
  struct Case {
    // The first entry stands for the program name, the second is the candidate address, and later
    // entries have no effect, even when one of them is a good address.
    std::vector<std::string> args;
    bool accepted;
  };
  // The rows that add a port or test "any port" use panel_host(), because the build's host may
  // already carry a port and ":1" would then be a second one.
  const Case cases[] = {
      {{}, false},
      {{"orvex-kvt"}, false},
      {{"orvex-kvt", builtin}, true},
      {{"orvex-kvt", with_host("https://HOST/app/other?x=1&y=%41#frag")}, true},
      {{"orvex-kvt", "https://" + *panel_host() + ":1/"}, true},
      {{"orvex-kvt", "https://" + *panel_host() + "/app/kvt"}, true},  // any port
      {{"orvex-kvt", with_host("https://user:pw@HOST/app/kvt")}, true},
      {{"orvex-kvt", upper(with_host("https://HOST/app/kvt"))}, true},
      {{"orvex-kvt", with_host("HtTpS://HOST/app/kvt")}, true},
      {{"orvex-kvt", with_host("  \t https://HOST/app/kvt \n")}, true},
      {{"orvex-kvt", with_host("https://HOST/app/kvt"), "ignored", "--orvex-x"}, true},
      {{"orvex-kvt", with_host("http://HOST/app/kvt")}, false},
      {{"orvex-kvt", with_host("wss://HOST/app/kvt")}, false},
      {{"orvex-kvt", "https://elsewhere.example/app/kvt"}, false},
      {{"orvex-kvt", with_host("https://HOST.elsewhere.example/")}, false},
      {{"orvex-kvt", with_host("https://elsewhere.example/?HOST")}, false},
      {{"orvex-kvt", with_host("https://elsewhere.example@HOST/")}, true},  // userinfo, then the host
      {{"orvex-kvt", with_host("https://HOST@elsewhere.example/")}, false},
      {{"orvex-kvt", with_host("HOST/app/kvt")}, false},
      {{"orvex-kvt", "/tmp/panel.html"}, false},
      {{"orvex-kvt", "file:///tmp/panel.html"}, false},
      {{"orvex-kvt", ""}, false},
      {{"orvex-kvt", "https://"}, false},
      {{"orvex-kvt", "https://[::1"}, false},
      {{"orvex-kvt", "unrelated", builtin}, false},
      // Bytes that are not UTF-8 are never an address, even around a good one.
      {{"orvex-kvt", with_host("https://HOST/app/kvt\xff")}, false},
      {{"orvex-kvt", with_host("https://HOST/\xc0\xaf")}, false},
      {{"orvex-kvt", with_host("https://HOST/\xed\xa0\x80")}, false},  // a UTF-8 surrogate
      {{"orvex-kvt", "\xff\xfe"}, false},
  };
  for (const auto& c : cases) {
    // The argument list can be empty or hold just the program name, so the size is checked before
    // the candidate is read.
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : std::string("(no argument)"));
    const std::string chosen = choose_start_address(c.args);
    // An accepted address comes back as typed, with its capitals and surrounding blanks, not in
    // parsed form. A refused one gives the built-in address.
    EXPECT_EQ(chosen, c.accepted ? c.args[1] : builtin);
  }
}

TEST(ChooseStartAddress, TheBuiltInAddressNamesThePanel) {
  // The whole address is pinned, query and version included, so a change to any part of it must be
  // made here as well.
  EXPECT_EQ(BUILTIN_PANEL_URL,
            std::string("https://") + orvex::build::kPlatformHost + "/app/kvt?standalone=1&sv=1.0.0.2");
  // The cases of the previous test dereference this value without a check of their own.
  ASSERT_TRUE(panel_host().has_value());
}

TEST(AppTitle, PersianByPrimaryLanguageOnly) {
  struct Case {
    uint16_t id;
    const char* title;
  };
  // The primary language is the low ten bits: 0xFC29 & 0x3FF is 0x29, the same as for 0x0429, so
  // the upper bits do not matter. 0x042A and 0x0428 are the direct neighbours and must not match.
  const Case cases[] = {
      {0x0429, "کورلان"}, {0x0029, "کورلان"}, {0x0829, "کورلان"}, {0xFC29, "کورلان"},
      {0x0401, "Quorilan"}, {0x0409, "Quorilan"}, {0x0809, "Quorilan"}, {0x0000, "Quorilan"},
      {0x042A, "Quorilan"}, {0x0428, "Quorilan"}, {0xFFFF, "Quorilan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(app_title_for(c.id), c.title);
  }
}

TEST(UserLanguage, LocaleNamesGiveLanguageIds) {
  struct Case {
    const char* locale;
    uint16_t id;
  };
  // Case, the "-" or "_" separator, the character set and the modifier make no difference. The
  // region counts for Arabic and English but not for Persian, where fa_AF still gives 0x0429. The
  // language part must match as a whole, so "f" and "fas" fall back to 0x0409 like other unknown
  // names.
  const Case cases[] = {
      {"fa_IR.UTF-8", 0x0429}, {"fa", 0x0429}, {"FA_ir", 0x0429}, {"fa-IR", 0x0429},
      {"fa_AF.UTF-8@mod", 0x0429}, {"ar_SA.UTF-8", 0x0401}, {"ar", 0x0401}, {"ar_EG", 0x0C01},
      {"en_US.UTF-8", 0x0409}, {"en_GB.ISO-8859-1", 0x0809}, {"en@euro", 0x0409},
      {"de_DE.UTF-8", 0x0407}, {"ckb_IQ.UTF-8", 0x0492}, {"C", 0x0409}, {"C.UTF-8", 0x0409},
      {"POSIX", 0x0409}, {"", 0x0409}, {"xx_YY", 0x0409}, {"f", 0x0409}, {"fas", 0x0409},
      {"_IR", 0x0409}, {"\xff\xfe", 0x0409},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(language_id_for_locale(c.locale), c.id);
  }
}

// Restores one environment variable when the test ends.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string before the variable changes, since the pointer from
    // getenv may no longer be valid after setenv.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value means the variable is absent during the test, which is a different case from an
    // empty one.
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    // An empty old_ means the variable did not exist before, so it is removed again rather than
    // left as an empty string.
    if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
  }

 private:
  // Only the pointer is kept and the destructor uses it, so the name must outlive the object, as a
  // string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(UserLanguage, LcAllThenLcMessagesThenLang) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* title;
  };
  // The first variable that is set and not empty decides alone. In the last row LC_MESSAGES is
  // "C", so the Persian LANG is not consulted.
  const Case cases[] = {
      {"fa_IR.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "کورلان"},
      {"en_US.UTF-8", "fa_IR.UTF-8", "fa_IR.UTF-8", "Quorilan"},
      {nullptr, "fa_IR.UTF-8", "en_US.UTF-8", "کورلان"},
      {"", "fa_IR.UTF-8", "en_US.UTF-8", "کورلان"},  // an empty value does not count
      {nullptr, nullptr, "fa", "کورلان"},
      {"", "", "fa_IR", "کورلان"},
      {nullptr, nullptr, nullptr, "Quorilan"},
      {nullptr, "C", "fa_IR", "Quorilan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lc_all ? c.lc_all : "-") + " / " + (c.lc_messages ? c.lc_messages : "-") +
                 " / " + (c.lang ? c.lang : "-"));
    // All three are set or removed in each round, so the environment of the machine running the
    // test cannot influence the result. They are restored at the end of the round.
    ScopedEnv a("LC_ALL", c.lc_all), m("LC_MESSAGES", c.lc_messages), l("LANG", c.lang);
    // The expected title changes between rounds within one process, so app_title() has to read the
    // environment on each call and cannot keep an earlier answer.
    EXPECT_EQ(app_title(), c.title);
  }
}

}  // namespace
}  // namespace orvex
