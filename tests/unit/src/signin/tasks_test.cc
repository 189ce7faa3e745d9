// File: tasks_test.cc
// The blocking tasks behind mint, share and forget: every failure text, the
// one log line, the lock released, and the stored record unchanged on failure.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quelma/signin_dir.h"
#include "signin_test_support.h"
#include "src/signin/signin_tasks.h"

namespace orvex::signin {
namespace {

using testing::SigninBackend;
using testing::StderrCapture;

// The constants share no text with one another, so a hit in a captured log identifies which secret
// leaked. Each is also long enough not to turn up in a log line by chance.
const std::string kOldRefresh = "old-refresh-token-0123456789";
const std::string kAccess = "page-access-token-ZZZZZZZZ";
const std::string kTicket = "minted-ticket-QQQQQQQQQQQQ";
const std::string kPageTicket = "page-ticket-WWWWWWWWWWWW";
const std::string kSessionRefresh = "session-refresh-token-XXXXXXXX";
const std::string kSessionAccess = "session-access-token-YYYYYYYY";

using Answer = std::optional<std::pair<long, std::string>>;

// Pastes the id into the JSON text without escaping it, so a caller can pass JSON escapes on
// purpose. The C++ literal "bad id\\\"" puts bad id\" into the body, and the JSON parser turns
// that into an id ending in a quote. The reply is thus valid JSON, and what gets refused is the id
// itself.
std::string session_body(const std::string& user_id) {
  return R"({"user":{"id":")" + user_id + R"("},"token":")" + kSessionAccess + R"(","refreshToken":")" +
         kSessionRefresh + R"("})";
}
// Both ready answers are built during static initialisation from the strings above. Objects in one
// source file are initialised in the order they are written, so these two must stay below the
// constants and below session_body's inputs.
const Answer kTicketOk = std::pair{200L, R"({"ticket":")" + kTicket + R"("})"};
const Answer kSessionOk = std::pair{200L, session_body("user-7")};

enum class Task { kMint, kAdopt };

// One row for either task. The rows are positional aggregates, so a new field has to go in the
// same place in all of them.
struct RecordCase {
  const char* name;
  Task task;
  std::string secret;
  // An empty answer means the address is left unscripted, which the tasks report as "unavailable".
  // The adopt rows leave this one empty because adopting starts from a ticket and needs no ticket
  // request.
  Answer ticket;
  Answer session;
  bool lock_held = false;
  bool fail_write = false;
  // The same text is expected twice: as the error message and at the end of the log line.
  const char* failure;  // nullptr: success
};

// Searches for all six secrets, including those a given row doesn't use, so the check needs no
// knowledge of which task ran.
void expect_no_secret(const std::string& log) {
  for (const std::string& s : {kOldRefresh, kAccess, kTicket, kPageTicket, kSessionRefresh, kSessionAccess}) {
    EXPECT_EQ(log.find(s), std::string::npos) << "secret in log: " << log;
  }
}

// Runs every row against a fresh backend that already holds a record for another user. Success
// must replace that record, and failure must leave it as it was. The rows also fix precedence:
// with a blank secret and the lock held, the answer is "bad-token", not "busy", so the blank check
// comes before the lock.
TEST(RecordTasks, FailuresLeaveTheRecordAndSuccessWritesIt) {
  const RecordCase cases[] = {
      {"mint: success", Task::kMint, kAccess, kTicketOk, kSessionOk, false, false, nullptr},
      {"mint: empty token", Task::kMint, "", kTicketOk, kSessionOk, false, false, "bad-token"},
      {"mint: blanks and tabs", Task::kMint, " \t \n", kTicketOk, kSessionOk, false, false, "bad-token"},
      {"mint: Unicode spaces", Task::kMint, "\xE2\x80\x83\xE3\x80\x80", kTicketOk, kSessionOk, false, false,
       "bad-token"},
      {"mint: blank beats busy", Task::kMint, "  ", kTicketOk, kSessionOk, true, false, "bad-token"},
      {"mint: lock held", Task::kMint, kAccess, kTicketOk, kSessionOk, true, false, "busy"},
      {"mint: ticket 401", Task::kMint, kAccess, std::pair{401L, std::string("{}")}, kSessionOk, false, false,
       "refused"},
      {"mint: ticket 403", Task::kMint, kAccess, std::pair{403L, std::string("{}")}, kSessionOk, false, false,
       "refused"},
      {"mint: ticket unreachable", Task::kMint, kAccess, std::nullopt, kSessionOk, false, false, "unavailable"},
      {"mint: ticket 500", Task::kMint, kAccess, std::pair{500L, std::string("{}")}, kSessionOk, false, false,
       "unavailable"},
      {"mint: ticket not JSON", Task::kMint, kAccess, std::pair{200L, std::string("<html>")}, kSessionOk, false,
       false, "bad-reply"},
      {"mint: session 401", Task::kMint, kAccess, kTicketOk, std::pair{401L, std::string("{}")}, false, false,
       "refused"},
      {"mint: session 503", Task::kMint, kAccess, kTicketOk, std::pair{503L, std::string("{}")}, false, false,
       "unavailable"},
      {"mint: session without user", Task::kMint, kAccess, kTicketOk,
       std::pair{200L, std::string(R"({"token":"a","refreshToken":"b"})")}, false, false, "bad-reply"},
      {"mint: user id outside the rules", Task::kMint, kAccess, kTicketOk,
       std::pair{200L, session_body("bad id\\\"")}, false, false, "no-vault"},
      {"mint: refresh token outside the rules", Task::kMint, kAccess, kTicketOk,
       std::pair{200L, std::string(R"({"user":{"id":"u1"},"token":"t","refreshToken":"short"})")}, false, false,
       "no-vault"},
      {"mint: store refuses", Task::kMint, kAccess, kTicketOk, kSessionOk, false, true, "no-vault"},
      {"adopt: success", Task::kAdopt, kPageTicket, std::nullopt, kSessionOk, false, false, nullptr},
      {"adopt: blank ticket", Task::kAdopt, "\t\r\n", std::nullopt, kSessionOk, false, false, "bad-ticket"},
      {"adopt: lock held", Task::kAdopt, kPageTicket, std::nullopt, kSessionOk, true, false, "busy"},
      {"adopt: session 403", Task::kAdopt, kPageTicket, std::nullopt, std::pair{403L, std::string("{}")}, false,
       false, "refused"},
      {"adopt: session unreachable", Task::kAdopt, kPageTicket, std::nullopt, std::nullopt, false, false,
       "unavailable"},
      {"adopt: id a number", Task::kAdopt, kPageTicket, std::nullopt,
       std::pair{200L, std::string(R"({"user":{"id":5},"token":"a","refreshToken":"b"})")}, false, false,
       "bad-reply"},
      {"adopt: user id too long", Task::kAdopt, kPageTicket, std::nullopt,
       std::pair{200L, session_body(std::string(65, 'u'))}, false, false, "no-vault"},
      {"adopt: store refuses", Task::kAdopt, kPageTicket, std::nullopt, kSessionOk, false, true, "no-vault"},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    SigninBackend backend;
    backend.seed_record("old-user", kOldRefresh);
    // Taken after seeding and before the task, so it is the full text a failed run has to leave
    // behind. Comparing text rather than parsed fields also catches a rewrite that changes only
    // the form.
    const auto before = backend.stored_text();
    if (c.ticket) backend.script("/api/sso/ticket", c.ticket->first, c.ticket->second);
    if (c.session) backend.script("/api/sso/client-session", c.session->first, c.session->second);
    if (c.lock_held) backend.hold_lock();
    backend.store().fail_write = c.fail_write;

    // The capture starts after the setup and is read before the first expectation, so the log
    // holds what was written while the task ran and can be compared as a whole.
    StderrCapture capture;
    const auto context = backend.context();
    const TaskResult result =
        c.task == Task::kMint ? mint_task(context, c.secret) : adopt_task(context, c.secret);
    const std::string log = capture.text();

    const std::string name = c.task == Task::kMint ? "mint" : "adopt";
    expect_no_secret(log);
    // This covers two rules. If the test holds the lock, it must still exist, because a task that
    // got "busy" may not remove a lock it didn't take. In the other rows it must be gone, on
    // success and failure alike.
    EXPECT_EQ(backend.lock_exists(), c.lock_held);
    if (c.failure == nullptr) {
      // A failed ASSERT returns from the whole test body, so the rows after it don't run. The
      // check has to come first because the lines below read the value.
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_TRUE(*result);
      // Equality with the full text, newline included, is what proves that exactly one line was
      // written.
      EXPECT_EQ(log, "[orvex-signin] " + name + ": shared record written\n");
      auto record = backend.stored_record();
      ASSERT_TRUE(record.has_value());
      EXPECT_EQ(record->user_id, "user-7");
      EXPECT_EQ(record->refresh_token, kSessionRefresh);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message, c.failure);
      EXPECT_EQ(log, "[orvex-signin] " + name + ": " + c.failure + "\n");
      EXPECT_EQ(backend.stored_text(), before);
    }
  }
}

TEST(RecordTasks, BlankSecretsTakeNoLockAndSendNothing) {
  SigninBackend backend;
  auto context = backend.context();
  // A directory that doesn't exist yet makes taking the lock visible afterwards, even if the lock
  // had already been released again.
  context.dir = backend.dir() / "not-yet";  // taking the lock would create it
  StderrCapture capture;
  EXPECT_EQ(mint_task(context, " ").error().message, "bad-token");
  EXPECT_EQ(adopt_task(context, "").error().message, "bad-ticket");
  (void)capture.text();
  EXPECT_FALSE(std::filesystem::exists(context.dir));
  EXPECT_TRUE(backend.client().requests().empty());
}

// The padding is two spaces in front and a tab behind. Blank detection ignores such characters,
// but the value that passes it must be sent unchanged, so trimming the token before use would
// break this test.
TEST(RecordTasks, SecretsGoOutExactlyAsTheyCame) {
  SigninBackend backend;
  backend.script("/api/sso/ticket", 200, R"({"ticket":")" + kTicket + R"("})");
  backend.script("/api/sso/client-session", 200, session_body("user-7"));
  const std::string padded = "  " + kAccess + "\t";
  StderrCapture capture;
  ASSERT_TRUE(mint_task(backend.context(), padded).ok());
  (void)capture.text();
  const auto& requests = backend.client().requests();
  // The order matters below: request 0 is the ticket request and request 1 the client session. The
  // size is asserted first so that both indexes exist.
  ASSERT_EQ(requests.size(), 2u);
  bool bearer = false;
  // Looks at header values whatever the header's name, and needs an exact match including the
  // padding.
  for (const auto& h : requests[0].headers) bearer = bearer || h.value == "Bearer " + padded;
  EXPECT_TRUE(bearer);
  // The minted ticket, not the page's text, goes to the client session.
  EXPECT_NE(requests[1].body.find(kTicket), std::string::npos);
}

TEST(ForgetTask, ResultsAndLines) {
  struct Case {
    const char* name;
    bool record;
    bool lock_held;
    bool fail_read;
    // Three states: true for a record removed, false for success with nothing to remove, and empty
    // for failure. The test below on c.removed asks whether a value is present, so the "no record"
    // row takes the success branch although its value is false.
    std::optional<bool> removed;  // nothing: failure
    const char* line;
  };
  const Case cases[] = {
      {"no record", false, false, false, false, "forget: no record"},
      {"a record", true, false, false, true, "forget: record removed"},
      {"lock held", true, true, false, std::nullopt, "forget: busy"},
      {"store unreachable", true, false, true, std::nullopt, "forget: no-vault"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SigninBackend backend;
    if (c.record) backend.seed_record("u1", kOldRefresh);
    if (c.lock_held) backend.hold_lock();
    backend.store().fail_read = c.fail_read;
    StderrCapture capture;
    const TaskResult result = forget_task(backend.context());
    const std::string log = capture.text();
    EXPECT_EQ(log, std::string("[orvex-signin] ") + c.line + "\n");
    expect_no_secret(log);
    if (c.removed) {
      ASSERT_TRUE(result.ok());
      EXPECT_EQ(*result, *c.removed);
      backend.store().fail_read = false;
      EXPECT_FALSE(backend.stored_text().has_value());
      // The sign-out time is set even when there was no record to remove. On the failure branch it
      // must still read 0.
      EXPECT_GT(quelma::read_signed_out_at(backend.dir()), 0);
    } else {
      ASSERT_FALSE(result.ok());
      // Skips "forget: ", which is 8 characters, so "forget: busy" gives "busy". One string thus
      // serves for both the log line and the error message.
      EXPECT_EQ(result.error().message, std::string(c.line).substr(8));
      EXPECT_EQ(quelma::read_signed_out_at(backend.dir()), 0);
    }
  }
}

}  // namespace
}  // namespace orvex::signin
