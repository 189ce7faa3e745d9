// File: scheme_handoff_test.cc
// Which addresses a webview loads itself and which go to another
// application: the scheme decides, in any case, and nothing without one loads.
#include "platform/shell/scheme_handoff.h"

#include <gtest/gtest.h>

namespace {

TEST(SchemeHandoff, LoadsOnlyTheWebsTheEnginesAndTheShellsSchemes) {
  struct Case {
    const char* uri;
    bool loads;
  } cases[] = {
      {"https://127.0.0.1:27443/app/kvt", true},
      {"http://example.com/", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"about:blank", true},
      {"data:text/html,x", true},
      {"blob:https://a.com/0b5f", true},
      {"file:///tmp/x.html", true},
      {"ovapp://localhost/index.html", true},
      {"ovipc://localhost/cmd", true},
      {"mailto:someone@example.com", false},
      {"MAILTO:someone@example.com", false},
      {"tel:+15551234", false},
      {"steam://run/1", false},
      {"https+evil://a.com/", false},
      {"ovapp2://localhost/", false},
      {"httpsx:", false},
      {"//example.com/", false},
      {" https://a.com/", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(ovp::loads_in_webview(c.uri), c.loads);
  }
}

}  // namespace
