// File: arg_reader_test.cc
// The shell's one argument reader as its plugins use it: values of the wrong
// type, missing keys and bytes payloads answer in the shell's texts, with the
// command's name in them, whether the body is a value or channel arguments.
#include "platform/shell/arg_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace ovp {
namespace {

using nlohmann::json;

// Runs ArgReader against one table of bodies and compares each outcome as plain text. A Read wraps
// one reader method, and shown folds its value or error into a string, so a single comparison
// covers success and failure. The same body goes through twice, first as parsed JSON and then as
// JsonArgs, and both must give the same text. A separate test feeds raw bytes to all the readers.
constexpr char kCommand[] = "plugin:window|title";

// One reader's outcome as text: "err:<text>", "none", or the value.
using Read = std::function<std::string(const ArgReader&, std::string_view key)>;

// Callers name T explicitly because it cannot be deduced from a lambda passed where a
// std::function is expected.
template <class T>
std::string shown(const Result<T>& r, std::function<std::string(const T&)> show) {
  return r ? show(*r) : "err:" + r.error().message;
}

// A missing key and a null both come out as "none", so a table row cannot tell them apart.
const Read kOptString = [](const ArgReader& a, std::string_view k) {
  return shown<std::optional<std::string>>(a.optional_string(k), [](auto& v) { return v ? *v : "none"; });
};
const Read kString = [](const ArgReader& a, std::string_view k) {
  return shown<std::string>(a.required_string(k), [](auto& v) { return v; });
};
// Brackets keep the item borders visible: ["a","b"] shows as "[a][b]", while ["ab"] would show as
// "[ab]".
const Read kStrings = [](const ArgReader& a, std::string_view k) {
  return shown<std::vector<std::string>>(a.required_strings(k), [](auto& v) {
    std::string out;
    for (const auto& s : v) out += "[" + s + "]";
    return out;
  });
};
const Read kU64 = [](const ArgReader& a, std::string_view k) {
  return shown<uint64_t>(a.required_u64(k), [](auto& v) { return std::to_string(v); });
};
// The reader hands back a pointer to the JSON value, null when the key holds JSON null, and dump
// writes it compactly so that it compares as text.
const Read kValue = [](const ArgReader& a, std::string_view k) {
  return shown<const json*>(a.optional_value(k), [](auto& v) { return v ? v->dump() : "none"; });
};

// An error names the value that broke the rule, not its container: for ["a",1] the list itself
// passes, the item 1 fails, and the text says integer `1`, expected a string. A null counts as
// missing for a required key but as a wrong type inside a list.
TEST(ArgReader, WrongTypesMissingKeysAndValuesInTheShellsTexts) {
  const std::string pre = "err:invalid args `label` for command `plugin:window|title`: ";
  const std::string missing = pre + "command plugin:window|title missing required key label";
  struct Case {
    const char* body;
    const Read& read;
    std::string expect;
  } cases[] = {
      // The optional label: a wrong type is an error, never "the caller".
      {R"({"label":"main"})", kOptString, "main"},
      {R"({"label":""})", kOptString, ""},
      {R"({})", kOptString, "none"},
      {R"({"label":null})", kOptString, "none"},
      {R"([])", kOptString, "none"},
      {R"({"label":5})", kOptString, pre + "invalid type: integer `5`, expected a string"},
      {R"({"label":-1.5})", kOptString, pre + "invalid type: floating point `-1.5`, expected a string"},
      {R"({"label":false})", kOptString, pre + "invalid type: boolean `false`, expected a string"},
      {R"({"label":["main"]})", kOptString, pre + "invalid type: sequence, expected a string"},
      {R"({"label":{"label":"main"}})", kOptString, pre + "invalid type: map, expected a string"},
      {R"({"label":"main"})", kString, "main"},
      {R"({"label":null})", kString, missing},
      {R"({"label":7})", kString, pre + "invalid type: integer `7`, expected a string"},
      // Lists of texts.
      {R"({"label":["a","b"]})", kStrings, "[a][b]"},
      {R"({"label":[]})", kStrings, ""},
      {R"({})", kStrings, missing},
      {R"({"label":"a"})", kStrings, pre + "invalid type: string \"a\", expected a sequence"},
      {R"({"label":["a",1]})", kStrings, pre + "invalid type: integer `1`, expected a string"},
      {R"({"label":["a",null]})", kStrings, pre + "invalid type: null, expected a string"},
      // Required counts.
      {R"({"label":3})", kU64, "3"},
      {R"({})", kU64, missing},
      {R"({"label":-3})", kU64, pre + "invalid value: integer `-3`, expected u64"},
      {R"({"label":"3"})", kU64, pre + "invalid type: string \"3\", expected u64"},
      {R"({"label":3.5})", kU64, pre + "invalid type: floating point `3.5`, expected u64"},
      // Any value, unread.
      {R"({"label":{"a":[1]}})", kValue, R"({"a":[1]})"},
      {R"({"label":null})", kValue, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const InvokeBody value = json::parse(c.body);
    EXPECT_EQ(c.read(ArgReader(value, kCommand), "label"), c.expect);
    // Channel arguments read as their value does.
    auto args = JsonArgs::read(c.body);
    // Stops the test here, since the next line dereferences the result.
    ASSERT_TRUE(args);
    const InvokeBody channel = *args;
    EXPECT_EQ(c.read(ArgReader(channel, kCommand), "label"), c.expect);
  }
}

TEST(ArgReader, BytesPayloadIsRefusedByEveryReader) {
  // These bytes spell the valid JSON text {"l":1}, so the refusal comes from the kind of payload
  // and not from text that fails to parse.
  const InvokeBody bytes = std::vector<uint8_t>{'{', '"', 'l', '"', ':', '1', '}'};
  const std::string expect =
      "err:command plugin:window|title expected a value for key label but the IPC call used a bytes payload";
  // The optional readers are in the list too: a bytes payload is an error for them, not an absent
  // key. Pointers avoid copying the std::function objects into the list.
  for (const Read* read : {&kOptString, &kString, &kStrings, &kU64, &kValue}) {
    EXPECT_EQ((*read)(ArgReader(bytes, kCommand), "label"), expect);
  }
}

}  // namespace
}  // namespace ovp
