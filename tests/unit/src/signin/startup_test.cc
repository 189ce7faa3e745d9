// File: startup_test.cc
// The shared-sign-in switch and the start-up hand-off decision: each outcome
// with its one log line, the record afterwards, and LAST_SEEN.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quelma/url.h"
#include "signin_test_support.h"
#include "src/signin/startup.h"
#include "src/signin/startup_internal.h"

namespace orvex::signin {
namespace {

using testing::ScopedEnv;
using testing::SigninBackend;
using testing::StderrCapture;

// Runs the start-up decision against a seeded store, scripted platform answers and a signed-out
// stamp, and checks the opening address, the log, the record left behind, the lock and the
// last-seen value. With the switch on, the flow takes the stamp as seen, takes the lock, reads the
// record, refreshes its token, stores the rotated record, asks for a ticket and returns a session
// address. A failure at one of these steps returns the start address unchanged, with the reason in
// the log. The last-seen value belongs to the process, so tests set it before checking it.
const std::string kStart = "https://127.0.0.1:27443/app/kvt?standalone=1&sv=1.0.0.2";
const std::string kUser = "user_42";
const std::string kOldRefresh = "old-refresh-token-0123456789";
const std::string kNewRefresh = "new-refresh-token-9876543210";
const std::string kAccess = "access-token-AAAAAAAAAAAA";
const std::string kTicket = "ticket-TTTTTTTTTTTTTTTT";

void expect_no_secret(const std::string& log) {
  for (const std::string& secret : {kOldRefresh, kNewRefresh, kAccess, kTicket}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << "secret in log: " << log;
  }
}

// Both values go into the JSON unescaped, so a token passed here must not contain a quote or a
// backslash.
std::string refreshed_body(const std::string& refresh = kNewRefresh) {
  return R"({"token":")" + kAccess + R"(","refreshToken":")" + refresh + R"("})";
}
std::string ticket_body() { return R"({"ticket":")" + kTicket + R"("})"; }

// Only a value that is exactly one "0" after trimming turns the switch off; unset and blank leave
// it on. Trimming covers Unicode blanks such as U+00A0 and U+3000, but bytes that are not valid
// UTF-8 stay, so 0xFF before the zero leaves the switch on.
TEST(SharedSigninEnabled, OffOnlyForATrimmedZero) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    bool enabled;
  };
  // The split literals end the hex escapes: joined, \xA0 followed by 0 would be read as one longer
  // escape.
  const Case cases[] = {
      {"unset", std::nullopt, true},
      {"zero", "0", false},
      {"zero in blanks and a line feed", " 0\n", false},
      {"zero in tabs", "\t0\t", false},
      {"zero in no-break and ideographic spaces", "\xC2\xA0" "0" "\xE3\x80\x80", false},
      {"empty", "", true},
      {"blank", "  ", true},
      {"two zeros", "00", true},
      {"false", "false", true},
      {"one", "1", true},
      {"zero then a letter", "0x", true},
      {"invalid UTF-8 around zero", "\xFF" "0", true},
      {"lone continuation byte then zero", "0\x80", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env("ORVEX_SHARED_SIGNIN", c.value);
    EXPECT_EQ(shared_signin_enabled(), c.enabled);
  }
}

// With the switch off even the stamp is not taken as seen: the last-seen value stays 0 although
// the file holds 1700000000000.
TEST(SharedSigninStart, SwitchOffTouchesNothing) {
  SigninBackend backend;
  backend.seed_record(kUser, kOldRefresh);
  backend.write_stamp("1700000000000\n");
  ScopedEnv env("ORVEX_SHARED_SIGNIN", " 0\n");
  last_seen_signed_out_at().exchange(0);

  StderrCapture capture;
  const std::string opening = shared_signin_start_with(kStart, backend.factory());
  const std::string log = capture.text();

  EXPECT_EQ(opening, kStart);
  EXPECT_EQ(log, "[orvex-signin] start: off\n");
  EXPECT_FALSE(backend.lock_exists());
  EXPECT_EQ(last_seen_signed_out_at().load(), 0);
  EXPECT_TRUE(backend.client().requests().empty());
  EXPECT_EQ(backend.stored_record()->refresh_token, kOldRefresh);
}

// kDamaged stores JSON that is cut off, which the flow reports as no record rather than as a store
// failure.
enum class Seed { kNone, kValid, kDamaged };
// kUntouched compares the raw text with what was stored before the call; kRotated expects the same
// user with the new refresh token.
enum class After { kUntouched, kDeleted, kRotated };

// One row of the outcome table. An empty `refresh` or `ticket` leaves that address unscripted, so
// a request to it fails, yet it still adds to `requests`.
struct StartCase {
  const char* name;
  Seed seed;
  std::optional<std::pair<long, std::string>> refresh;  // nothing: unreachable
  std::optional<std::pair<long, std::string>> ticket;
  bool lock_held = false;
  bool fail_read = false;
  bool fail_write = false;
  // The refresh token in the scripted reply, kept so the log can be searched for the overlong ones
  // too, which the fixed list in expect_no_secret() does not hold.
  std::string refreshed_token = kNewRefresh;
  const char* line;  // the message after the prefix
  After after;
  size_t requests;
};

TEST(SharedSigninStart, OutcomesForTheStoredRecord) {
  const std::string long_token(1300, 'a');  // valid, but its record exceeds the blob limit
  const std::string huge_token(5000, 'a');  // breaks the record rules
  // The outcome depends on how far the flow gets. Refusals, 401 or 403 on refresh and 403 on the
  // ticket, delete the record; other refresh failures leave it as it was. The new token is stored
  // before the ticket is requested, so an unreachable ticket address still leaves the rotated
  // record, after 2 requests. The 401 and 503 replies carry a well-formed body, which shows that
  // the status decides.
  const StartCase cases[] = {
      {"no record", Seed::kNone, {}, {}, false, false, false, kNewRefresh,
       "start: own sign-in (no-record)", After::kUntouched, 0},
      {"damaged record", Seed::kDamaged, {}, {}, false, false, false, kNewRefresh,
       "start: own sign-in (no-record)", After::kUntouched, 0},
      {"store unreachable", Seed::kValid, {}, {}, false, true, false, kNewRefresh,
       "start: own sign-in (no-vault)", After::kUntouched, 0},
      {"lock held elsewhere", Seed::kValid, {}, {}, true, false, false, kNewRefresh,
       "start: own sign-in (busy)", After::kUntouched, 0},
      {"refresh 401", Seed::kValid, std::pair{401L, refreshed_body()}, {}, false, false, false, kNewRefresh,
       "start: own sign-in (refused)", After::kDeleted, 1},
      {"refresh 403", Seed::kValid, std::pair{403L, std::string("{}")}, {}, false, false, false, kNewRefresh,
       "start: own sign-in (refused)", After::kDeleted, 1},
      {"refresh unreachable", Seed::kValid, std::nullopt, {}, false, false, false, kNewRefresh,
       "start: own sign-in (offline)", After::kUntouched, 1},
      {"refresh 503", Seed::kValid, std::pair{503L, refreshed_body()}, {}, false, false, false, kNewRefresh,
       "start: own sign-in (offline)", After::kUntouched, 1},
      {"refresh bad reply", Seed::kValid, std::pair{200L, std::string(R"({"token":1})")}, {}, false, false, false,
       kNewRefresh, "start: own sign-in (offline)", After::kUntouched, 1},
      {"rotated token breaks the rules", Seed::kValid, std::pair{200L, refreshed_body(huge_token)}, {}, false,
       false, false, huge_token, "start: own sign-in (no-vault)", After::kUntouched, 1},
      {"rotated token too long to store", Seed::kValid, std::pair{200L, refreshed_body(long_token)}, {}, false,
       false, false, long_token, "start: own sign-in (no-vault)", After::kUntouched, 1},
      {"store refuses the rotated record", Seed::kValid, std::pair{200L, refreshed_body()}, {}, false, false,
       true, kNewRefresh, "start: own sign-in (no-vault)", After::kUntouched, 1},
      {"ticket 403", Seed::kValid, std::pair{200L, refreshed_body()}, std::pair{403L, ticket_body()}, false,
       false, false, kNewRefresh, "start: own sign-in (refused)", After::kDeleted, 2},
      {"ticket unreachable", Seed::kValid, std::pair{200L, refreshed_body()}, std::nullopt, false, false, false,
       kNewRefresh, "start: own sign-in (offline)", After::kRotated, 2},
      {"ticket too short", Seed::kValid, std::pair{200L, refreshed_body()},
       std::pair{200L, std::string(R"({"ticket":"short"})")}, false, false, false, kNewRefresh,
       "start: own sign-in (offline)", After::kRotated, 2},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env("ORVEX_SHARED_SIGNIN", std::nullopt);
    SigninBackend backend;
    const std::string damaged = R"({"v":1,"user_id":"u",)";
    if (c.seed == Seed::kValid) backend.seed_record(kUser, kOldRefresh);
    if (c.seed == Seed::kDamaged) backend.seed_raw(damaged);
    // For kNone this holds no value, so untouched then means that still nothing is stored.
    const auto before = backend.stored_text();
    if (c.refresh) backend.script("/api/auth/refresh", c.refresh->first, c.refresh->second);
    if (c.ticket) backend.script("/api/sso/ticket", c.ticket->first, c.ticket->second);
    if (c.lock_held) backend.hold_lock();
    // The faults are switched on after seeding and the snapshot, because those helpers abort when
    // the store fails.
    backend.store().fail_read = c.fail_read;
    backend.store().fail_write = c.fail_write;
    backend.write_stamp("1700000000123");
    last_seen_signed_out_at().exchange(0);

    StderrCapture capture;
    const std::string opening = shared_signin_start_with(kStart, backend.factory());
    const std::string log = capture.text();

    EXPECT_EQ(opening, kStart);
    EXPECT_EQ(log, "[orvex-signin] " + std::string(c.line) + "\n");
    expect_no_secret(log);
    EXPECT_EQ(log.find(c.refreshed_token), std::string::npos);
    // The stamp is taken as seen before the lock, on every path.
    EXPECT_EQ(last_seen_signed_out_at().load(), 1700000000123);
    EXPECT_EQ(backend.lock_exists(), c.lock_held) << "lock not released (or the other one removed)";
    EXPECT_EQ(backend.client().requests().size(), c.requests);
    // stored_text() aborts on a failed read, so the fault must go before the record is inspected.
    backend.store().fail_read = false;
    switch (c.after) {
      case After::kUntouched: EXPECT_EQ(backend.stored_text(), before); break;
      case After::kDeleted: EXPECT_FALSE(backend.stored_text().has_value()); break;
      case After::kRotated: {
        auto record = backend.stored_record();
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->user_id, kUser);
        EXPECT_EQ(record->refresh_token, kNewRefresh);
        break;
      }
    }
  }
}

TEST(SharedSigninStart, HandOffRotatesTheRecordAndOpensTheSessionAddress) {
  const std::vector<std::string> starts = {
      kStart,
      "https://127.0.0.1:27443/app/kvt?standalone=1&sv=1.0.0.2&x=%20y#frag",
      "https://127.0.0.1:27443/other/path",
  };
  for (const std::string& start : starts) {
    SCOPED_TRACE(start);
    ScopedEnv env("ORVEX_SHARED_SIGNIN", "1");
    SigninBackend backend;
    backend.seed_record(kUser, kOldRefresh);
    backend.script("/api/auth/refresh", 200, refreshed_body());
    backend.script("/api/sso/ticket", 200, ticket_body());

    StderrCapture capture;
    const std::string opening = shared_signin_start_with(start, backend.factory());
    const std::string log = capture.text();

    EXPECT_EQ(opening, quelma::session_url(kTicket, quelma::normalize_next(start)));
    // rfind() with position 0 tests for a prefix, which pins the address and the ticket without
    // relying on session_url().
    EXPECT_EQ(opening.rfind(testing::platform_url("/api/sso/session?ticket=" + kTicket + "&next="), 0), 0u);
    EXPECT_EQ(log, "[orvex-signin] start: shared session \xE2\x86\x92 ticket hand-off\n");
    expect_no_secret(log);
    EXPECT_FALSE(backend.lock_exists());
    auto record = backend.stored_record();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->user_id, kUser);
    EXPECT_EQ(record->refresh_token, kNewRefresh);

    // The refresh spends the stored token; the ticket uses the fresh access token.
    const auto& requests = backend.client().requests();
    // Indexing below needs both entries, so a wrong count ends the test here.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url, testing::platform_url("/api/auth/refresh"));
    EXPECT_NE(requests[0].body.find(kOldRefresh), std::string::npos);
    EXPECT_EQ(requests[1].url, testing::platform_url("/api/sso/ticket"));
    bool bearer = false;
    for (const auto& h : requests[1].headers) bearer = bearer || h.value == "Bearer " + kAccess;
    EXPECT_TRUE(bearer);
  }
}

// The held lock ends each run as busy, so only the stamp can change the last-seen value. -5 is
// taken as it is, although it is less than the 42 set before, and text without a number gives 0.
TEST(SharedSigninStart, StampIsSeenEvenWhenBusyAndNegativeStampsCount) {
  struct Case {
    const char* stamp;
    int64_t seen;
  };
  const Case cases[] = {{"1700000000999\n", 1700000000999}, {"-5", -5}, {"garbage", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    ScopedEnv env("ORVEX_SHARED_SIGNIN", std::nullopt);
    SigninBackend backend;
    backend.write_stamp(c.stamp);
    backend.hold_lock();
    // 42 equals none of the expected values, so a run that skipped the stamp would fail.
    last_seen_signed_out_at().exchange(42);
    StderrCapture capture;
    (void)shared_signin_start_with(kStart, backend.factory());
    EXPECT_EQ(capture.text(), "[orvex-signin] start: own sign-in (busy)\n");
    EXPECT_EQ(last_seen_signed_out_at().load(), c.seen);
  }
}

}  // namespace
}  // namespace orvex::signin
