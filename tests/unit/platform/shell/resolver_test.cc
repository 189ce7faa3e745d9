// File: resolver_test.cc
// The command resolver: one answer, JSON on success, bare text on failure.
#include <gtest/gtest.h>

#include "platform/shell/shell.h"

namespace ovp {
namespace {

// Records what an InvokeResolver delivers: how often it answered, whether with success, and the
// body text. The tests get a resolver from the sink, answer through it and then read these fields.
// The callback holds a pointer to the sink, so the sink must stay in place and outlive the
// resolver and its copies.
struct Sink {
  int calls = 0;
  bool ok = false;
  std::string body;
  InvokeResolver resolver() {
    return InvokeResolver::for_testing([this](bool o, const std::string& b) {
      ++calls;
      ok = o;
      body = b;
    });
  }
};

TEST(ResolverTest, AnswersCarryCompactJsonOrTheBareText) {
  struct Case {
    const char* name;
    std::function<void(InvokeResolver&)> answer;
    bool ok;
    std::string body;
  } cases[] = {
      {"null", [](InvokeResolver& r) { r.resolve(nullptr); }, true, "null"},
      {"flag", [](InvokeResolver& r) { r.resolve(false); }, true, "false"},
      {"count", [](InvokeResolver& r) { r.resolve(uint64_t(18446744073709551615ull)); }, true,
       "18446744073709551615"},
      {"object", [](InvokeResolver& r) { r.resolve({{"b", 1}, {"a", "x y"}}); }, true, R"({"a":"x y","b":1})"},
      {"text with quotes", [](InvokeResolver& r) { r.reject("gate: \"not\" own\n"); }, false, "gate: \"not\" own\n"},
      // A result that cannot be written as JSON becomes a failure.
      {"invalid UTF-8", [](InvokeResolver& r) { r.resolve(std::string("\xff\xfe")); }, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sink sink;
    InvokeResolver r = sink.resolver();
    EXPECT_FALSE(r.answered());
    c.answer(r);
    EXPECT_TRUE(r.answered());
    // Checked first, because ok and body mean nothing unless an answer arrived.
    ASSERT_EQ(sink.calls, 1);
    EXPECT_EQ(sink.ok, c.ok);
    // An empty expected body marks a case whose exact text is not fixed; some text must still
    // arrive.
    if (!c.body.empty()) {
      EXPECT_EQ(sink.body, c.body);
    } else {
      EXPECT_FALSE(sink.body.empty());  // the writer's text
    }
  }
}

TEST(ResolverTest, CopiesShareOneAnswerAndDroppingATestResolverSaysNothing) {
  Sink sink;
  {
    InvokeResolver a = sink.resolver();
    InvokeResolver b = a;
    b.resolve(1);
    // Answering through b marks a as answered too, because copies share their state.
    EXPECT_TRUE(a.answered());
  }
  // Checked after both copies are gone: destroying them adds no further call.
  EXPECT_EQ(sink.calls, 1);
  Sink dropped;
  { InvokeResolver unused = dropped.resolver(); }
  EXPECT_EQ(dropped.calls, 0);
  EXPECT_FALSE(InvokeResolver().answered());
}

TEST(ResolverDeathTest, ASecondAnswerIsRefused) {
  Sink sink;
  InvokeResolver r = sink.resolver();
  r.resolve(1);
  // In a debug build the second answer must abort, in a child process. With NDEBUG it runs right
  // here, so the checks below also prove that the first answer stands.
  EXPECT_DEBUG_DEATH(r.reject("again"), "answered twice");
  EXPECT_EQ(sink.calls, 1);
  EXPECT_TRUE(sink.ok);
}

}  // namespace
}  // namespace ovp
