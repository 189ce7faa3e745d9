// File: command_args_test.cc
// Argument reading (the window shell's texts) and the command reply forms.
#include "src/common/command_args.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/call_helpers.h"

namespace orvex {
namespace {

using nlohmann::json;
using testing::Answer;
using testing::call_once;
using testing::make_call;

// Checks how a command's arguments are read from a call and how its result becomes a reply.
// read_as flattens whatever a chosen reader returns into one string, so a table row can compare a
// value, an absent key or an error text in the same way. Calls come from make_call around an
// Answer, whose count shows whether anything replied while reading. The channel test reads each
// body along two paths, nlohmann's parser and ovp::JsonArgs, and requires the same outcome from
// both. The reply test works in the other direction, passing a finished result to reply and
// inspecting the recorded answer.
enum class Reader { kString, kOptString, kNumber, kF32, kU64 };

// Each reader's outcome as text: "err:<text>", "none", or the value.
std::string read_as(Reader reader, const ovp::Invoke& call, std::string_view key) {
  auto text = [](const auto& r, auto show) -> std::string {
    if (!r) return "err:" + r.error().message;
    return show(*r);
  };
  auto opt = [](auto show) {
    // show is captured by copy because the returned lambda outlives this call's parameter.
    return [show](const auto& v) -> std::string { return v ? show(*v) : "none"; };
  };
  auto num = [](auto v) {
    std::ostringstream s;
    // 17 significant digits tell any two doubles apart. With the stream's default of 6, 0.1
    // narrowed to 32 bits would print as 0.1 instead of 0.10000000149011612, and 16777216 and
    // 16777217 would both print as 1.67772e+07.
    s.precision(17);
    s << v;
    return s.str();
  };
  switch (reader) {
    case Reader::kString: return text(required_string(call, key), [](const std::string& s) { return s; });
    case Reader::kOptString:
      return text(optional_string(call, key), opt([](const std::string& s) { return s; }));
    case Reader::kNumber: return text(optional_number(call, key), opt(num));
    case Reader::kF32: return text(optional_f32(call, key), opt(num));
    case Reader::kU64: return text(optional_u64(call, key), opt(num));
  }
  // Reached only if reader holds none of the enumerators; no row expects this text.
  return "?";
}

TEST(CommandArgs, ReadersFollowTheShellsRulesAndTexts) {
  // Key and command appear literally in the expected texts, so they must match the "cmd_x" and "k"
  // passed in the loop below.
  const std::string pre = "invalid args `k` for command `cmd_x`: ";
  // A null value counts as missing: the required reader fails on it, the optional ones give
  // "none". An empty string is a value for both. The 32-bit rows show rounding, as 16777217 (2^24
  // + 1) has no exact float and becomes 16777216, while the last unsigned value accepted,
  // 18446744073709551615, is 2^64 - 1 and would lose digits if it passed through a double.
  struct Case {
    const char* body;
    Reader reader;
    std::string expect;
  } cases[] = {
      {R"({"k":"abc"})", Reader::kString, "abc"},
      {R"({"k":""})", Reader::kString, ""},
      {R"({})", Reader::kString, "err:" + pre + "command cmd_x missing required key k"},
      {R"({"k":null})", Reader::kString, "err:" + pre + "command cmd_x missing required key k"},
      {R"({"K":"abc"})", Reader::kString, "err:" + pre + "command cmd_x missing required key k"},
      {R"(null)", Reader::kString, "err:" + pre + "command cmd_x missing required key k"},
      {R"(["k"])", Reader::kString, "err:" + pre + "command cmd_x missing required key k"},
      {R"({"k":5})", Reader::kString, "err:" + pre + "invalid type: integer `5`, expected a string"},
      {R"({"k":true})", Reader::kString, "err:" + pre + "invalid type: boolean `true`, expected a string"},
      {R"({"k":["a"]})", Reader::kString, "err:" + pre + "invalid type: sequence, expected a string"},
      {R"({"k":{"a":1}})", Reader::kOptString, "err:" + pre + "invalid type: map, expected a string"},
      {R"({})", Reader::kOptString, "none"},
      {R"({"k":null})", Reader::kOptString, "none"},
      {R"({"k":""})", Reader::kOptString, ""},
      // Numbers as 64-bit floats.
      {R"({"k":100})", Reader::kNumber, "100"},
      {R"({"k":-2.5})", Reader::kNumber, "-2.5"},
      {R"({"k":null})", Reader::kNumber, "none"},
      {R"({"k":"100"})", Reader::kNumber, "err:" + pre + "invalid type: string \"100\", expected f64"},
      // Narrowed to the nearest 32-bit float.
      {R"({"k":1.125})", Reader::kF32, "1.125"},
      {R"({"k":0.1})", Reader::kF32, "0.10000000149011612"},
      {R"({"k":16777217})", Reader::kF32, "16777216"},
      {R"({"k":-3})", Reader::kF32, "-3"},
      {R"({"k":"1"})", Reader::kF32, "err:" + pre + "invalid type: string \"1\", expected f32"},
      // Non-negative integers only, written without fraction or exponent.
      {R"({"k":0})", Reader::kU64, "0"},
      {R"({"k":18446744073709551615})", Reader::kU64, "18446744073709551615"},
      {R"({"k":null})", Reader::kU64, "none"},
      {R"({"k":-1})", Reader::kU64, "err:" + pre + "invalid value: integer `-1`, expected u64"},
      {R"({"k":12.5})", Reader::kU64, "err:" + pre + "invalid type: floating point `12.5`, expected u64"},
      {R"({"k":5.0})", Reader::kU64, "err:" + pre + "invalid type: floating point `5.0`, expected u64"},
      {R"({"k":1e3})", Reader::kU64, "err:" + pre + "invalid type: floating point `1000.0`, expected u64"},
      {R"({"k":false})", Reader::kU64, "err:" + pre + "invalid type: boolean `false`, expected u64"},
  };
  for (const Case& c : cases) {
    // The reader shows up as its position in the enum, counted from 0, so "reader 3" in a failure
    // is kF32.
    SCOPED_TRACE(std::string(c.body) + " reader " + std::to_string(static_cast<int>(c.reader)));
    auto answer = std::make_shared<Answer>();
    // This parse throws on malformed text, so the bodies in this table have to be valid JSON.
    ovp::Invoke call = make_call("cmd_x", json::parse(c.body), answer);
    EXPECT_EQ(read_as(c.reader, call, "k"), c.expect);
    EXPECT_EQ(answer->count, 0);  // reading never answers
  }
}

// The channel hands JSON arguments over unparsed; reading "data" from them
// must give what nlohmann's value gives, or the channel's refusal when that
// refuses the text. `quick` says whether the text is read without the value.
TEST(CommandArgs, ChannelArgumentsReadAsTheFullReaderDoes) {
  const std::string invalid = "not valid JSON";
  const std::string pre = "err:invalid args `data` for command `orvex_update_chunk`: ";
  const std::string missing = pre + "command orvex_update_chunk missing required key data";
  // 200 nested arrays, still balanced, so nlohmann accepts them; the quick path is expected to
  // hand such depth over.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  struct Case {
    // Held as std::string because one body contains a NUL: 15 bytes of object, the NUL and "junk"
    // make the 20 given as its length. A C string would stop after the object.
    std::string body;
    std::string expect;
    // Compared only when JsonArgs::read accepts the body, so its value has no effect in the rows
    // that expect a refusal.
    bool quick;
  } cases[] = {
      {R"({"data":"QUJD"})", "QUJD", true},
      {R"({ "data" : "QU/D" } )", "QU/D", true},
      {R"({"data":"QU\/D"})", "QU/D", false},  // escaped slash
      {R"({"filename":"a.exe","data":"QUJD","total":3,"x":{"data":"no"}})", "QUJD", true},
      {R"({"data":"QUJD","data":"QUI="})", "QUI=", false},  // the last one counts
      {R"({"data":"QUJD","d\u0061ta":"QUI="})", "QUI=", false},
      {R"({"d\u0061ta":"QUI="})", "QUI=", false},
      {R"({"data":5})", pre + "invalid type: integer `5`, expected a string", false},
      {R"({"data":["QUJD"]})", pre + "invalid type: sequence, expected a string", false},
      {R"({"data":null})", missing, false},
      {R"({})", missing, false},
      {R"([{"data":"QUJD"}])", missing, false},
      {R"("QUJD")", missing, false},
      {R"({"data":"\u00e9\ud83d\ude00"})", "\xc3\xa9\xf0\x9f\x98\x80", false},
      {"{\"data\":\"\xc3\xa9\"}", "\xc3\xa9", true},
      {R"({"data":"\udc00"})", invalid, false},  // lone surrogates
      {R"({"data":"\ud800"})", invalid, false},
      {R"({"data":"\ud800\u0041"})", invalid, false},
      {"{\"data\":\"\xff\"}", invalid, false},
      {"{\"data\":\"QU\nJD\"}", invalid, false},
      {R"({"data":"QUJD"}x)", invalid, false},  // trailing garbage
      {R"({"data":"QUJD"} {})", invalid, false},
      {R"({"data":"QUJD",})", invalid, false},
      {R"({"data":"QUJD","n":1e400})", invalid, false},
      // Texts nlohmann accepts and the quick check leaves to it.
      {std::string("{\"data\":\"QUJD\"}\0junk", 20), "QUJD", false},
      {"\xef\xbb\xbf{\"data\":\"QUJD\"}", "QUJD", false},
      {R"({"data":"QUJD","n":123456789012345678901234567890})", "QUJD", false},
      {R"({"data":"QUJD","x":)" + deep + "}", "QUJD", false},
  };
  // Reads the same call three times, which also requires that one read leaves the arguments intact
  // for the next. The view is copied into a string, so the returned text does not depend on the
  // call's storage.
  auto outcome = [](ovp::Invoke& call) {
    auto view = required_string_view(call, "data");
    auto copy = required_string(call, "data");
    auto opt = optional_string(call, "data");
    const std::string got = view ? std::string(*view) : "err:" + view.error().message;
    // The three text readers agree on every body.
    EXPECT_EQ(copy ? *copy : "err:" + copy.error().message, got);
    // A missing or null key is an error for the required readers but an empty optional here, so
    // the texts are compared only when a string is present.
    if (opt && *opt) {
      EXPECT_EQ(**opt, got);
    }
    return got;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto answer = std::make_shared<Answer>();
    // With exceptions off, a refused text gives a discarded value instead of a throw.
    auto parsed = json::parse(c.body, nullptr, /*allow_exceptions=*/false);
    // Both outcomes start as the refusal text and are replaced only when their parser accepts the
    // body, so two refusals compare equal.
    std::string full = invalid;
    if (!parsed.is_discarded()) {
      ovp::Invoke call = make_call("orvex_update_chunk", parsed, answer);
      full = outcome(call);
    }
    auto args = ovp::JsonArgs::read(c.body);
    std::string fast = invalid;
    if (args) {
      // Checks the route and not just the result: "QU\/D" reads as QU/D either way, but
      // plain_string must decline it because of the escape.
      EXPECT_EQ(args->plain_string("data").has_value(), c.quick);
      ovp::Invoke call = make_call("orvex_update_chunk", *args, answer);
      fast = outcome(call);
    }
    // The first comparison catches the two paths drifting apart, the second catches them drifting
    // together.
    EXPECT_EQ(fast, full);
    EXPECT_EQ(fast, c.expect);
    EXPECT_EQ(answer->count, 0);
  }
}

// The two bytes spell an empty JSON object, yet they must not be parsed as one. Even the optional
// readers fail instead of giving "none", and the text lacks the "invalid args" prefix of the JSON
// errors.
TEST(CommandArgs, BytesPayloadFailsEveryReaderWithItsOwnText) {
  auto answer = std::make_shared<Answer>();
  ovp::Invoke call = make_call("orvex_update_chunk", std::vector<uint8_t>{'{', '}'}, answer);
  const std::string expect =
      "err:command orvex_update_chunk expected a value for key data but the IPC call used a bytes payload";
  for (Reader r : {Reader::kString, Reader::kOptString, Reader::kNumber, Reader::kF32, Reader::kU64}) {
    SCOPED_TRACE(static_cast<int>(r));
    EXPECT_EQ(read_as(r, call, "data"), expect);
  }
}

TEST(CommandArgs, CallingWindowMissingIsTheShellsText) {
  auto answer = std::make_shared<Answer>();
  ovp::Invoke call = make_call("orvex_app_ready", json::object(), answer);
  auto window = calling_window(call);
  // Stops the test if a window is returned, since error() on the next line needs a failed result.
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error().message, "current webview is not a WebviewWindow");
}

// Success carries JSON text, so a string arrives quoted and escaped, whereas an error's text
// arrives as it is, without quotes added around it.
TEST(CommandReply, SuccessIsCompactJsonAndFailureTheBareText) {
  struct Case {
    ovp::Result<json> result;
    bool ok;
    // Left empty in a failure row when the text comes from the JSON writer; the check then only
    // looks for "UTF-8" in it.
    std::string body;
  } cases[] = {
      {json(nullptr), true, "null"},
      {json(true), true, "true"},
      {json(false), true, "false"},
      {json(uint64_t{18446744073709551615ull}), true, "18446744073709551615"},
      {json("/tmp/orvex-update/a b\"c.exe"), true, R"("/tmp/orvex-update/a b\"c.exe")"},
      {json{{"signed_in", false}, {"user", nullptr}}, true, R"({"signed_in":false,"user":null})"},
      {ovp::Error{"no tts backend"}, false, "no tts backend"},
      {ovp::Error{"text with \"quotes\""}, false, "text with \"quotes\""},
      // A value the writer refuses turns into a failure.
      {json(std::string("bad \xff utf8")), false, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.body);
    Answer got = call_once("cmd_x", json::object(), [&](ovp::Invoke& call) { reply(call, c.result); });
    // Exactly one answer is due, also for the \xff row, where the value fails while being written
    // and the failure has to take the place of the success.
    EXPECT_EQ(got.count, 1);
    EXPECT_EQ(got.ok, c.ok);
    if (c.ok || !c.body.empty()) {
      EXPECT_EQ(got.body, c.body);
    } else {
      EXPECT_NE(got.body.find("UTF-8"), std::string::npos) << got.body;
    }
  }
}

}  // namespace
}  // namespace orvex
