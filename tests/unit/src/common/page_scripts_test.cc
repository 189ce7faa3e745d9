// File: page_scripts_test.cc
// script_literal's escapes (and that a script engine reads the value back
// unchanged), the two initialization scripts, and the rendered bridge.
#include "src/common/page_scripts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvex/build_settings.h"
#include "platform/text/unicode.h"
#include "src/common/panel.h"
#include "tests/support/node_eval.h"

namespace orvex {
namespace {

// Pins the exact text of the scripts handed to pages, then runs them in node to confirm they mean
// what the text suggests. One table of values and literals serves two tests: the first compares
// script_literal's output, the second evaluates that output and compares the values. The
// initialization scripts are checked as global assignments followed by the bridge, and the bridge
// itself is rebuilt from its file on disk through read_file.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct LiteralCase {
  // Raw bytes, given with an explicit length where they contain a NUL. "n\0" "1" is split in two
  // so that C++ does not read \01 as a single octal escape.
  std::string value;
  std::string literal;
};

// Built on first use and shared by both literal tests. The last row is the surrogate U+D800 in
// UTF-8 form, which is not valid UTF-8; each of its three bytes becomes its own U+FFFD.
const std::vector<LiteralCase>& literal_cases() {
  static const std::vector<LiteralCase> cases = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"a'b", R"("a'b")"},
      {"l1\nl2", R"("l1\nl2")"},
      {"c\rr", R"("c\rr")"},
      {"t\tb", R"("t\tb")"},
      {std::string("n\0z", 3), R"("n\0z")"},
      // "\0" before a digit would be an octal escape.
      {std::string("n\0" "1", 3), R"("n\u{0}1")"},
      {std::string("\0", 1), R"("\0")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"\xc2\x85", R"("\u{85}")"},                 // NEL, Cc
      {"کورلان", "\"کورلان\""},
      {"می\u200cکوشیم", R"("می\u{200c}کوشیم")"},  // ZWNJ, Cf
      {"a\u00a0b", R"("a\u{a0}b")"},               // no-break space, Zs
      {"e\u0301", R"("e\u{301}")"},                // combining acute, Grapheme_Extend
      {"\u064b", R"("\u{64b}")"},                  // Arabic fathatan, Grapheme_Extend
      {"a b", R"("a b")"},
      {"\u3000\u2003", R"("\u{3000}\u{2003}")"},   // Zs
      {"\u2028\u2029", R"("\u{2028}\u{2029}")"},   // Zl, Zp
      {"\ufeff\u200e", R"("\u{feff}\u{200e}")"},   // Cf
      {"\ue000\U000F0000", R"("\u{e000}\u{f0000}")"},  // Co
      {"\U000E0001", R"("\u{e0001}")"},            // Cf (tag)
      {"\U000E0020", R"("\u{e0020}")"},            // Grapheme_Extend and Cf
      {"\u0378", R"("\u{378}")"},                  // Cn
      {"\U0001F4E1", "\"\U0001F4E1\""},
      {"</script><!--", R"("</script><!--")"},
      {"${x}`", R"("${x}`")"},
      // Bytes that are not UTF-8 come out as U+FFFD.
      {"a\xff" "b", "\"a\uFFFDb\""},
      {"\xed\xa0\x80", "\"\uFFFD\uFFFD\uFFFD\""},
  };
  return cases;
}

TEST(ScriptLiteral, EscapesExactly) {
  for (const auto& c : literal_cases()) {
    SCOPED_TRACE(c.literal);
    EXPECT_EQ(script_literal(c.value), c.literal);
  }
}

TEST(ScriptLiteral, AScriptEngineReadsTheValueBack) {
  std::vector<std::string> values;
  for (const auto& c : literal_cases()) values.push_back(c.value);
  values.push_back(std::string("\"\\\n\r\t") + '\0' + "7'\u00a0\u200c\u0301 فارسی");
  values.push_back("https://h/?q=\"'\\\\n&x=<y>\u2028");
  std::string code = "process.stdout.write(JSON.stringify([";
  // The comma after the last element adds nothing to a JavaScript array, so the sizes still match
  // below.
  for (const auto& v : values) code += script_literal(v) + ",";
  code += "]))";
  // Output that is not JSON becomes a discarded value, which the is_array check turns into a plain
  // test failure.
  const auto read = nlohmann::json::parse(testing::node_eval(code), nullptr, false);
  ASSERT_TRUE(read.is_array());
  ASSERT_EQ(read.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(script_literal(values[i]));
    // Invalid bytes were replaced when the literal was written, so the value read back equals the
    // repaired text: "a\xff" "b" returns as a, U+FFFD, b.
    EXPECT_EQ(read[i].get<std::string>(), ovp::unicode::to_valid_utf8(values[i]));
  }
}

TEST(InitScripts, MainWindowScriptIsExact) {
  // Quotes, a backslash and a line break would each damage the string literal if the address were
  // pasted in unescaped.
  const std::string start = "https://h/app/kvt?a=\"1\"&b=\\\n\u00a0";
  EXPECT_EQ(main_init_script(start, "fa"),
            "window.__OV_PANEL_URL=\"https://h/app/kvt?a=\\\"1\\\"&b=\\\\\\n\\u{a0}\";\n"
            "window.__OV_BOOT_LANG=\"fa\";\n" +
                std::string(bridge_script()));
  EXPECT_EQ(main_init_script(BUILTIN_PANEL_URL, ""),
            "window.__OV_PANEL_URL=\"" + std::string(BUILTIN_PANEL_URL) +
                "\";\nwindow.__OV_BOOT_LANG=\"\";\n" + std::string(bridge_script()));
}

TEST(InitScripts, OpenWindowScriptHasNoBootLanguage) {
  const std::string script = open_window_init_script(BUILTIN_PANEL_URL);
  EXPECT_EQ(script, "window.__OV_PANEL_URL=\"" + std::string(BUILTIN_PANEL_URL) + "\";\n" +
                        std::string(bridge_script()));
  // The search covers the bridge too, so bridge.js must not mention this name either.
  EXPECT_EQ(script.find("__OV_BOOT_LANG"), std::string::npos);
}

TEST(InitScripts, BridgeIsTheScriptFileWithTheMakerDomainWrittenIn) {
  // A file that cannot be opened reads as an empty string, and the placeholder check below then
  // stops the test.
  const std::string file = read_file(std::string(OV_SCRIPTS_DIR) + "/bridge.js");
  const std::string token = "__OV_MAKER_DOMAIN__";
  const auto at = file.find(token);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(file.find(token, at + 1), std::string::npos) << "exactly one placeholder";
  std::string expected = file;
  // script_literal supplies the quotes, so the placeholder stands bare in bridge.js. Trailing line
  // breaks are dropped next, as bridge_script is expected to end right at "})();".
  expected.replace(at, token.size(), script_literal(orvex::build::kMakerDomain));
  while (!expected.empty() && expected.back() == '\n') expected.pop_back();
  EXPECT_EQ(bridge_script(), expected);
  EXPECT_TRUE(bridge_script().ends_with("})();"));
  EXPECT_NE(bridge_script().find("\"" + std::string(orvex::build::kMakerDomain) + "\""), std::string::npos);
}

TEST(InitScripts, TheMainScriptRunsAndSetsItsGlobals) {
  // The whole script, in a window of its own, as a page would see it.
  const std::string start = "https://h/app/kvt?q=\"x\"&y=\\\n\u00a0فا";
  const std::string script = main_init_script(start, "");
  const std::string code =
      "const vm=require('vm');const w={addEventListener(){},location:{href:'https://h/app/kvt',"
      "origin:'https://h',replace(){}},URL};w.window=w;w.self=w;w.top=w;w.document={referrer:''};"
      "vm.createContext(w);vm.runInContext(" +
      nlohmann::json(script).dump() +
      ",w);process.stdout.write(JSON.stringify([w.__OV_PANEL_URL,w.__OV_BOOT_LANG,"
      "w.__ORVEX_DESKTOP__,typeof w.__ovScopeTarget]))";
  const auto read = nlohmann::json::parse(testing::node_eval(code), nullptr, false);
  // The last two values come from the bridge, as the lines before it assign just the address and
  // the language; this shows that the bridge ran through.
  EXPECT_EQ(read, nlohmann::json::array({start, "", true, "function"}));
}

}  // namespace
}  // namespace orvex
