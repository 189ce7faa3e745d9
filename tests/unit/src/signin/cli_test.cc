// File: cli_test.cc
// The switch scan and the command-line modes: exact lines, streams and codes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "quelma/signin_dir.h"
#include "signin_test_support.h"
#include "src/signin/cli.h"
#include "src/signin/cli_internal.h"

namespace orvex::signin {
namespace {

using testing::ScopedEnv;
using testing::SigninBackend;
using testing::StderrCapture;

// Checks the command-line modes in two stages: scan_switches chooses a mode from the argument
// list, and run_cli_mode_with carries it out against a SigninBackend prepared by the test. The
// helper run puts captures around the second stage, so exit code, standard output and standard
// error can each be compared exactly. Later tests run several modes on one backend, to follow the
// signed-out stamp from one sign-out to the next and to see that the environment is left alone.
TEST(ScanSwitches, WholeArgumentsByteForByteStateWins) {
  struct Case {
    const char* name;
    // The first entry is scanned like the others, so a switch given as the program name still
    // counts.
    std::vector<std::string> args;
    CliMode mode;
  };
  const std::string panel = "https://127.0.0.1:27443/app/kvt?standalone=1";
  // The embedded NUL row is 17 bytes long: the 15 of --orvex-signout, the NUL and an x. A
  // comparison that stopped at the NUL would take it for the switch.
  const Case cases[] = {
      {"no arguments", {"orvex-kvt"}, CliMode::kNone},
      {"empty list", {}, CliMode::kNone},
      {"state", {"orvex-kvt", "--orvex-signin-state"}, CliMode::kState},
      {"sign-out", {"orvex-kvt", "--orvex-signout"}, CliMode::kSignout},
      {"both, sign-out first", {"orvex-kvt", "--orvex-signout", "--orvex-signin-state"}, CliMode::kState},
      {"both, state first", {"orvex-kvt", "--orvex-signin-state", "--orvex-signout"}, CliMode::kState},
      {"repeated", {"orvex-kvt", "--orvex-signout", "--orvex-signout"}, CliMode::kSignout},
      {"beside a panel address", {"orvex-kvt", panel, "--orvex-signout"}, CliMode::kSignout},
      {"before a panel address", {"orvex-kvt", "--orvex-signin-state", panel}, CliMode::kState},
      {"as the program name", {"--orvex-signout"}, CliMode::kSignout},
      {"capitals", {"orvex-kvt", "--ORVEX-SIGNOUT", "--Orvex-Signin-State"}, CliMode::kNone},
      {"with a value", {"orvex-kvt", "--orvex-signout=1", "--orvex-signin-state=yes"}, CliMode::kNone},
      {"trailing blank", {"orvex-kvt", "--orvex-signout ", "--orvex-signin-state\t"}, CliMode::kNone},
      {"leading blank", {"orvex-kvt", " --orvex-signout"}, CliMode::kNone},
      {"single dash", {"orvex-kvt", "-orvex-signout"}, CliMode::kNone},
      {"embedded NUL", {"orvex-kvt", std::string("--orvex-signout\0x", 17)}, CliMode::kNone},
      {"prefix only", {"orvex-kvt", "--orvex-signin"}, CliMode::kNone},
      {"inside a longer argument", {"orvex-kvt", "x--orvex-signin-state"}, CliMode::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scan_switches(c.args), c.mode);
  }
}

// Everything written to fd 1 during the scope.
class StdoutCapture {
 public:
  StdoutCapture() {
    // Text buffered earlier must go to the real output first, or it would end up in the capture.
    std::fflush(stdout);
    FILE* file = std::tmpfile();
    // The temporary file disappears once its last descriptor is closed; the duplicate keeps it
    // alive past fclose.
    file_ = ::dup(fileno(file));
    std::fclose(file);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(file_, STDOUT_FILENO);
  }
  // Call it exactly once: it ends the capture, puts the real output back and closes both
  // descriptors.
  std::string text() {
    // Flushed while fd 1 still points at the file, otherwise buffered text would miss the capture
    // and reach the real output.
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    ::lseek(file_, 0, SEEK_SET);
    // The descriptor's offset stood at the end of what was written, hence the seek to the start
    // before reading.
    std::string out;
    char buffer[1024];
    ssize_t n;
    while ((n = ::read(file_, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    ::close(file_);
    return out;
  }

 private:
  int saved_ = -1;
  int file_ = -1;
};

struct ModeRun {
  int code;
  std::string out;
  std::string err;
};

ModeRun run(CliMode mode, SigninBackend& backend) {
  StderrCapture err;
  StdoutCapture out;
  const int code = run_cli_mode_with(mode, backend.factory());
  // Braced initializers are evaluated left to right, so standard output is restored before
  // standard error is read, and both captures have ended by the time the caller's checks print
  // anything.
  return ModeRun{code, out.text(), err.text()};
}

TEST(CliModes, LinesStreamsAndCodes) {
  // One value describes the whole starting state. kLockHeld has no record, so its row shows that a
  // busy lock fails a sign-out even when there is nothing to remove; kRecordLockHeld has both, and
  // the state mode still reads the record.
  enum class Setup { kNone, kRecord, kDamaged, kLockHeld, kRecordLockHeld, kStoreDown, kStoreRemoveFails };
  struct Case {
    const char* name;
    CliMode mode;
    Setup setup;
    // 0 goes with a line on standard output, or with silence when there is no mode; 2 is a failed
    // sign-out, whose line goes to standard error. The state mode has no failing row: with the
    // store down it reports signed out and 0.
    int code;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"state, record", CliMode::kState, Setup::kRecord, 0, "shared sign-in: signed in\n", ""},
      {"state, none", CliMode::kState, Setup::kNone, 0, "shared sign-in: signed out\n", ""},
      {"state, damaged", CliMode::kState, Setup::kDamaged, 0, "shared sign-in: signed out\n", ""},
      {"state, store down", CliMode::kState, Setup::kStoreDown, 0, "shared sign-in: signed out\n", ""},
      {"state, lock held answers at once", CliMode::kState, Setup::kRecordLockHeld, 0,
       "shared sign-in: signed in\n", ""},
      {"sign-out, record", CliMode::kSignout, Setup::kRecord, 0, "shared sign-in: signed out (record removed)\n",
       ""},
      {"sign-out, none", CliMode::kSignout, Setup::kNone, 0, "shared sign-in: signed out (no record)\n", ""},
      {"sign-out, damaged counts as none", CliMode::kSignout, Setup::kDamaged, 0,
       "shared sign-in: signed out (no record)\n", ""},
      {"sign-out, busy", CliMode::kSignout, Setup::kLockHeld, 2, "", "shared sign-in: sign-out failed (busy)\n"},
      {"sign-out, store down", CliMode::kSignout, Setup::kStoreDown, 2, "",
       "shared sign-in: sign-out failed (no-vault)\n"},
      {"sign-out, delete refused", CliMode::kSignout, Setup::kStoreRemoveFails, 2, "",
       "shared sign-in: sign-out failed (no-vault)\n"},
      {"no mode", CliMode::kNone, Setup::kRecord, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The modes ignore the shared-sign-in switch.
    ScopedEnv off("ORVEX_SHARED_SIGNIN", "0");
    // A fresh backend for each row keeps records, locks and failure flags from carrying over.
    SigninBackend backend;
    // kStoreRemoveFails needs a record too, so that there is something whose removal can be
    // refused.
    if (c.setup == Setup::kRecord || c.setup == Setup::kRecordLockHeld || c.setup == Setup::kStoreRemoveFails) {
      backend.seed_record("u1", "refresh-token-for-cli-0000");
    }
    if (c.setup == Setup::kDamaged) backend.seed_raw("{\"v\":2}");
    if (c.setup == Setup::kLockHeld || c.setup == Setup::kRecordLockHeld) backend.hold_lock();
    backend.store().fail_read = c.setup == Setup::kStoreDown;
    backend.store().fail_remove = c.setup == Setup::kStoreRemoveFails;

    const ModeRun r = run(c.mode, backend);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // Searches for the seeded token without its ending, so a shortened token in the output is
    // caught as well.
    EXPECT_EQ(r.out.find("refresh-token-for-cli"), std::string::npos);
    EXPECT_EQ(r.err.find("refresh-token-for-cli"), std::string::npos);
  }
}

TEST(CliModes, SignOutTwiceAndTheStampRises) {
  SigninBackend backend;
  backend.seed_record("u1", "refresh-token-for-cli-0000");
  EXPECT_EQ(run(CliMode::kSignout, backend).out, "shared sign-in: signed out (record removed)\n");
  const int64_t first = quelma::read_signed_out_at(backend.dir());
  EXPECT_GT(first, 0);
  EXPECT_EQ(run(CliMode::kSignout, backend).out, "shared sign-in: signed out (no record)\n");
  // The second sign-out finds no record but still has to raise the stamp. It must be strictly
  // greater, even though the two runs follow each other closely.
  EXPECT_GT(quelma::read_signed_out_at(backend.dir()), first);
  EXPECT_EQ(run(CliMode::kState, backend).out, "shared sign-in: signed out\n");
}

TEST(CliModes, LeavesTheEnvironmentAsItWas) {
  // Both variables start without a value, so finding them absent after the two runs shows that
  // neither mode set them.
  ScopedEnv a("WEBKIT_DISABLE_DMABUF_RENDERER", std::nullopt);
  ScopedEnv b("WEBKIT_DISABLE_COMPOSITING_MODE", std::nullopt);
  SigninBackend backend;
  (void)run(CliMode::kState, backend);
  (void)run(CliMode::kSignout, backend);
  EXPECT_EQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), nullptr);
  EXPECT_EQ(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), nullptr);
}

}  // namespace
}  // namespace orvex::signin
