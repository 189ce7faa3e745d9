// File: sign_out_test.cc
// Sign-out everywhere over an in-memory store and a recording HTTP client:
// each row of its failure table, and the lock released on every path.
#include "quelma/sign_out.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "orvex/build_settings.h"
#include "quelma/signin_dir.h"
#include "quelma_test_support.h"

namespace {

namespace fs = std::filesystem;
using ovtest::ProbeStore;
using ovtest::TempDir;

// Runs sign_out_everywhere() with the store, the HTTP client and the directory under the test's
// control, then checks what was sent, what is still stored, the stamp and the lock file. A World
// holds these parts for one case, and its helpers plant and read back the record and the stamp.
// The helpers go through the same counting store as the code under test, so a test must look at
// the call counters before it calls stored(). Two tests fork a child, to hold the lock or to drop
// root's rights.
const std::string kRecord =
    R"({"v":1,"user_id":"u1","refresh_token":"rt-0123456789abcdef","updated_at":5})";

// A reply that carries only a status; its body is empty.
class NoBody final : public ovp::HttpResponse {
 public:
  explicit NoBody(long status) : status_(status) {}
  long status() const override { return status_; }
  ovp::Result<std::string> read_body(std::chrono::milliseconds) override { return std::string(); }

 private:
  long status_;
};

// Records each request; answers with `status`, or fails like an unreachable host.
class RecordingClient final : public ovp::HttpClient {
 public:
  std::vector<ovp::HttpRequest> requests;
  long status = 204;
  bool unreachable = false;

  const ovp::HttpClientConfig& config() const override { return config_; }
  ovp::Result<std::unique_ptr<ovp::HttpResponse>> send(const ovp::HttpRequest& request) override {
    // Recorded before the failure is decided, so an attempt on an unreachable host counts as a
    // request too.
    requests.push_back(request);
    if (unreachable) return ovp::make_error("connect failed");
    return std::unique_ptr<ovp::HttpResponse>(std::make_unique<NoBody>(status));
  }

 private:
  ovp::HttpClientConfig config_;
};

struct World {
  TempDir tmp;
  std::shared_ptr<ProbeStore> store = std::make_shared<ProbeStore>(ovp::memory_credential_store());
  std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
  quelma::SigninContext context;

  World() {
    auto names = quelma::credential_names();
    context.service = names.service;
    context.account = names.account;
    context.dir = tmp.path() / "signin";
    // Short, so that the test in which the lock is never released ends quickly.
    context.lock_wait = std::chrono::milliseconds(150);
    context.client = client;
    context.store = store;
  }
  void store_text(const std::string& text) {
    ASSERT_TRUE(store->write(quelma::credential_target(context), "s", "u", text).ok());
  }
  std::optional<std::string> stored() {
    auto r = store->read(quelma::credential_target(context));
    // A failed read looks the same as an empty store here, so a test that made reads fail must
    // turn that off before it trusts this answer.
    return r.ok() ? *r : std::nullopt;
  }
  void set_stamp(const std::string& text) {
    // The directory is made here because World only names it; without it the stamp file would have
    // no place to go.
    fs::create_directories(context.dir);
    quelma_test::write_text(context.dir / "signed-out-at", text);
  }
  int64_t stamp() { return quelma::read_signed_out_at(context.dir); }
  bool lock_file() { return fs::exists(context.dir / "device.lock"); }
};

TEST(SigninError, Texts) {
  EXPECT_EQ(quelma::SigninError::busy().text(), "busy");
  EXPECT_EQ(quelma::SigninError::refused().text(), "refused");
  EXPECT_EQ(quelma::SigninError::no_vault().text(), "no-vault");
  // Texts passed to of() come back unchanged.
  for (const char* t : {"bad-token", "bad-ticket", "unavailable", "bad-reply"}) {
    EXPECT_EQ(quelma::SigninError::of(t).text(), t);
  }
}

TEST(SignOutEverywhere, SuccessRows) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    bool unreachable;
    long status;
    bool had_record;
  } cases[] = {
      {"valid record, platform answers", kRecord, false, 204, true},
      {"valid record, platform refuses", kRecord, false, 401, true},
      {"valid record, platform out of reach", kRecord, true, 0, true},
      {"no record: no request", std::nullopt, false, 204, false},
      {"invalid entry: no request, deleted", R"({"v":2,"user_id":"u1","refresh_token":"rt-0123456789abcdef"})",
       false, 204, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    // Written without validation, which is how the row with the invalid entry gets its text into
    // the store.
    if (c.stored) w.store_text(*c.stored);
    w.client->unreachable = c.unreachable;
    w.client->status = c.status;
    // An old stamp, so that the check below can tell a new one from one left in place: 5000 is far
    // below the current time.
    w.set_stamp("5000\n");
    const int64_t before = quelma::now_ms();

    auto result = quelma::sign_out_everywhere(w.context);
    ASSERT_TRUE(result.ok());
    // True means that a valid record was found. A refusal with 401 or an unreachable host does not
    // turn it into false.
    EXPECT_EQ(*result, c.had_record);
    EXPECT_FALSE(w.stored().has_value());
    EXPECT_GE(w.stamp(), before);
    EXPECT_FALSE(w.lock_file());
    if (!c.had_record) {
      EXPECT_TRUE(w.client->requests.empty());
      // The removal is made even when no valid record was found; that is how an invalid entry gets
      // cleared without a request.
      EXPECT_EQ(w.store->removes, 1);
      continue;
    }
    ASSERT_EQ(w.client->requests.size(), 1u);
    const auto& request = w.client->requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, std::string(orvex::build::kPlatformBase) + "/api/auth/logout");
    EXPECT_EQ(request.body, R"({"everywhere":true,"refreshToken":"rt-0123456789abcdef"})");
  }
}

TEST(SignOutEverywhere, TwoInARowLeaveRisingStamps) {
  World w;
  // One hour ahead of the clock, so the time of the call cannot win and the stamp has to rise by
  // one each time: ahead + 1 after the first sign-out, ahead + 2 after the second. The store is
  // empty, so the stamp rises without a record too.
  const int64_t ahead = quelma::now_ms() + 3600000;
  w.set_stamp(std::to_string(ahead));
  ASSERT_TRUE(quelma::sign_out_everywhere(w.context).ok());
  ASSERT_TRUE(quelma::sign_out_everywhere(w.context).ok());
  EXPECT_EQ(w.stamp(), ahead + 2);
}

TEST(SignOutEverywhere, StoreFailureRows) {
  struct Case {
    const char* name;
    bool fail_read, fail_remove;
    // Shows the order of the steps: the record is read first, the logout is sent next, and the
    // removal follows. A read failure therefore stops before the request, a removal failure after
    // it.
    size_t requests;
  } cases[] = {
      {"read error: nothing sent or deleted", true, false, 0},
      {"delete error: logout sent, stamp unchanged", false, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.store_text(kRecord);
    w.set_stamp("5000\n");
    w.store->fail_read = c.fail_read;
    w.store->fail_remove = c.fail_remove;
    auto result = quelma::sign_out_everywhere(w.context);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "no-vault");
    EXPECT_EQ(w.client->requests.size(), c.requests);
    if (c.fail_read) {
      EXPECT_EQ(w.store->removes, 0);
    }
    // Reads must work again before stored() is called, or it would report an empty store.
    w.store->fail_read = false;
    EXPECT_EQ(w.stored(), kRecord);
    // With the record still stored the device is not signed out, so the stamp must not claim that
    // it is.
    EXPECT_EQ(w.stamp(), 5000);
    EXPECT_FALSE(w.lock_file());
  }
}

TEST(SignOutEverywhere, BusyWhileAnotherProcessHoldsTheLock) {
  World w;
  w.store_text(kRecord);
  w.set_stamp("5000\n");
  // The first pipe tells the parent that the child has the lock, the second tells the child that
  // it may end. Without them the parent could run before the lock exists or after its holder has
  // gone.
  int ready[2], finish[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(finish), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The directory is new to the lock, so a single attempt without waiting is enough.
    auto r = quelma::acquire_device_lock(w.context.dir, std::chrono::milliseconds(0));
    const char ok = std::holds_alternative<quelma::DeviceLock>(r) ? 'y' : 'n';
    (void)::write(ready[1], &ok, 1);
    char done;
    (void)::read(finish[0], &done, 1);  // until the parent has looked
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  const auto lock_before = quelma_test::read_text(w.context.dir / "device.lock");

  auto result = quelma::sign_out_everywhere(w.context);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "busy");
  EXPECT_TRUE(w.client->requests.empty());
  // Checked before stored(), which makes a call of its own and would raise the count to 2.
  EXPECT_EQ(w.store->calls(), 1);  // only the setup write
  EXPECT_EQ(w.stored(), kRecord);
  EXPECT_EQ(w.stamp(), 5000);
  EXPECT_EQ(quelma_test::read_text(w.context.dir / "device.lock"), lock_before);
  // The lock file holds the holder's process id and a line feed, here those of the child and not
  // of this process.
  EXPECT_EQ(lock_before, std::to_string(pid) + "\n");

  (void)::write(finish[1], "x", 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  for (int fd : {ready[0], ready[1], finish[0], finish[1]}) ::close(fd);
}

TEST(SignOutEverywhere, LockThatCannotBeMadeIsBusy) {
  World w;
  w.store_text(kRecord);
  quelma_test::write_text(w.tmp.path() / "plain-file", "x");
  // A path below a regular file can never be created. The lock layer reports that as an I/O
  // failure, and sign-out passes it on as busy, the same as a held lock.
  w.context.dir = w.tmp.path() / "plain-file" / "signin";
  auto result = quelma::sign_out_everywhere(w.context);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "busy");
  EXPECT_EQ(w.stored(), kRecord);
}

// Runs `body` in a child without root's override of file modes when the
// tests run as root (a read-only file is then read-only); else in place.
// Root that cannot give files away (why_no_other_owner) skips the test first.
// `dir` is lent to the child's user and given back afterwards, since the
// sign-in directory is used only by its owner.
int run_unprivileged(const fs::path& dir, const std::function<int()>& body) {
  // Without root there is nothing to give up, and the body runs in this process.
  if (::geteuid() != 0) return body();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The order matters: the directory is handed over while still root, and the group is changed
    // before the user, because after setuid the process may no longer change its group.
    if (::chown(dir.c_str(), 65534, 65534) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (::chown(dir.c_str(), 0, 0) != 0) return 91;
  // The body's own codes are passed through. 90 means that the child could not change its user, 91
  // that the directory could not be taken back, and 99 that the child ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST(SignOutEverywhere, ReadOnlyStampStillSucceeds) {
  if (::geteuid() == 0) {
    if (const std::string why = ovtest::why_no_other_owner(); !why.empty()) GTEST_SKIP() << why;
  }
  World w;
  w.store_text(kRecord);
  w.set_stamp("5000\n");
  ::chmod((w.context.dir / "signed-out-at").c_str(), 0444);
  // The ancestors must be reachable for the unprivileged child.
  ::chmod(w.tmp.path().c_str(), 0755);
  // The checks return numbers instead of using gtest macros, since a failure noted in a forked
  // child would not reach the parent. They also have to run inside the body: the removed record
  // and the recorded request exist only in the child's memory.
  const int code = run_unprivileged(w.context.dir, [&] {
    auto result = quelma::sign_out_everywhere(w.context);
    if (!result.ok()) return 1;
    if (!*result) return 2;
    if (w.stored().has_value()) return 3;
    if (w.client->requests.size() != 1) return 4;
    if (fs::exists(w.context.dir / "device.lock")) return 5;
    return 0;
  });
  EXPECT_EQ(code, 0);
  // The stamp could not be raised, yet the sign-out counted as a success: the record was gone and
  // the logout sent.
  EXPECT_EQ(w.stamp(), 5000);
}

}  // namespace
