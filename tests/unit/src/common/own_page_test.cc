// File: own_page_test.cc
// The own-page guard against labels and addresses (the panel host is the
// build's platform host).
#include "src/common/own_page.h"

#include <gtest/gtest.h>

#include "platform/url/url.h"
#include "src/common/panel.h"

namespace orvex {
namespace {

// Runs is_own_page_for over pairs of window label and address and checks that it accepts just the
// exact label "main" with an https address on the panel's host. Path, query and fragment may
// differ, and an address that could not be obtained counts as foreign.
TEST(OwnPage, OnlyTheMainWindowOnHttpsPanelHost) {
  // Taken from the built-in address, so the rows follow whatever host the build uses.
  const std::string base = *ovp::Url::parse(BUILTIN_PANEL_URL)->host();
  struct Case {
    std::string label;
    // In the "@evil.example" row the panel host is merely the user part of the address; the host
    // is evil.example.
    ovp::Result<std::string> address;
    bool expect;
  } cases[] = {
      {"main", std::string(BUILTIN_PANEL_URL), true},
      {"main", "https://" + base + "/other/path?x#y", true},
      {"main", "https://" + base + ":1/", true},  // the port is not compared
      {"main", "HTTPS://" + base + "/", true},
      {"Main", std::string(BUILTIN_PANEL_URL), false},
      {"main ", std::string(BUILTIN_PANEL_URL), false},
      {"orvex-battle-1", std::string(BUILTIN_PANEL_URL), false},
      {"main", "http://" + base + "/app/kvt", false},
      {"main", "wss://" + base + "/", false},
      {"main", "https://" + base + ".evil.example/", false},
      {"main", "https://evil.example/?" + base, false},
      {"main", "https://" + base + "@evil.example/", false},
      {"main", std::string("about:blank"), false},
      {"main", std::string("not an address"), false},
      {"main", ovp::Error{"webview gone"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " " + (c.address ? *c.address : "<error>"));
    EXPECT_EQ(is_own_page_for(c.label, c.address), c.expect);
  }
}

}  // namespace
}  // namespace orvex
