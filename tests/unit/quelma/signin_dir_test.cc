// File: signin_dir_test.cc
// The sign-in directory rule, the device lock (across threads and processes)
// and the sign-out stamp.
#include "quelma/signin_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

#include "quelma/log.h"
#include "quelma_test_support.h"

namespace {

namespace fs = std::filesystem;
using ovtest::ScopedEnv;
using ovtest::TempDir;

// Checks how the sign-in directory is named and judged, how the device lock in it is taken, and
// how the sign-out stamp is read and raised. The lock and the stamp are files in that directory,
// device.lock and signed-out-at, and both go through the same check of it, so a refused directory
// gives a lock error and a stamp of 0. The tests plant files, links, FIFOs and modes in a
// temporary directory, make the calls and then compare what is on disk. Several fork children,
// because the lock has to hold between processes as well as threads.
TEST(HomeHash, WorkedValues) {
  struct Case {
    // An unset HOME and an empty one give the same hash.
    std::optional<std::string> home;
    uint32_t hash;
  } cases[] = {
      {std::nullopt, 0x84222325u},
      {"", 0x84222325u},
      {"/home/user", 0x09ba673du},
      {"a", 0x8601ec8cu},
      {"C:\\Users\\user", 0xbfa4d51bu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home.value_or("(unset)"));
    EXPECT_EQ(quelma::home_hash(c.home), c.hash);
  }
}

// ORVEX_SIGNIN_DIR wins when it is not empty and is used exactly as given. Otherwise the base is
// the first non-empty one of XDG_RUNTIME_DIR and TMPDIR, then /tmp, followed by "orvex-signin-"
// and the hash of HOME in eight hex digits. So "/run/u" with HOME "/home/user" gives
// /run/u/orvex-signin-09ba673d, leading zero included, and "/run/u/" gets no second slash.
TEST(SigninDir, DirectoryRule) {
  struct Case {
    std::optional<std::string> signin_dir, runtime_dir, tmpdir, home;
    std::string expected;
  } cases[] = {
      {"/x/my dir/", "/run/u", std::nullopt, "/home/user", "/x/my dir/"},  // exactly, no suffix
      {"rel\xFFname", std::nullopt, std::nullopt, std::nullopt, "rel\xFFname"},  // not Unicode: kept
      {"", "/run/u", std::nullopt, "/home/user", "/run/u/orvex-signin-09ba673d"},
      {std::nullopt, "/run/u/", std::nullopt, "a", "/run/u/orvex-signin-8601ec8c"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/tmp/orvex-signin-84222325"},
      {std::nullopt, "", "/var/tmp", std::nullopt, "/var/tmp/orvex-signin-84222325"},
      {std::nullopt, "/run/u", std::nullopt, "\xFF\xFE", "/run/u/orvex-signin-84222325"},  // HOME not UTF-8
      {std::nullopt, "/run/u", std::nullopt, "C:\\Users\\user", "/run/u/orvex-signin-bfa4d51b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // All four variables are set or unset for each row, so the environment of the test run cannot
    // decide the answer.
    ScopedEnv a("ORVEX_SIGNIN_DIR", c.signin_dir), b("XDG_RUNTIME_DIR", c.runtime_dir),
        t("TMPDIR", c.tmpdir), h("HOME", c.home);
    EXPECT_EQ(quelma::signin_dir().string(), c.expected);
  }
}

TEST(SigninDir, CreatesNothing) {
  TempDir tmp;
  ScopedEnv a("ORVEX_SIGNIN_DIR", std::nullopt), b("XDG_RUNTIME_DIR", tmp.path().string());
  const fs::path dir = quelma::signin_dir();
  EXPECT_FALSE(fs::exists(dir));
  // Reading the stamp must not create the directory either; a missing one simply reads as 0.
  EXPECT_EQ(quelma::read_signed_out_at(dir), 0);
  EXPECT_FALSE(fs::exists(dir));
}

// The value is held between two readings of the clock, which works however long the calls take.
TEST(NowMs, IsTheSystemClockInMilliseconds) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  const int64_t now = quelma::now_ms();
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

// Sets both the access and the modification time; a negative offset puts them in the past.
void set_mtime(const fs::path& path, int64_t seconds_from_now) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec += seconds_from_now;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// False for a lock that was taken and also for an I/O error, so a test that expects a held lock
// does not pass on some other failure.
bool is_busy(const std::variant<quelma::DeviceLock, quelma::LockError>& r) {
  return std::holds_alternative<quelma::LockError>(r) &&
         std::get<quelma::LockError>(r).kind == quelma::LockError::Kind::kBusy;
}

TEST(DeviceLock, CreatesThePrivateDirectoryAndReleases) {
  TempDir tmp;
  // Neither "a" nor "b" exists, so the call has to create two levels, and the loop below checks
  // that both got mode 0700.
  const fs::path dir = tmp.path() / "a" / "b";
  auto r = quelma::acquire_device_lock(dir, std::chrono::milliseconds(0));
  ASSERT_TRUE(std::holds_alternative<quelma::DeviceLock>(r));
  auto& lock = std::get<quelma::DeviceLock>(r);
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(lock.path(), dir / "device.lock");
  EXPECT_EQ(quelma_test::read_text(lock.path()), std::to_string(::getpid()) + "\n");
  for (const fs::path& created : {tmp.path() / "a", dir}) {
    struct stat st {};
    ASSERT_EQ(::stat(created.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << created;
  }
  // Held: a second taker gets Busy; one attempt for a wait of 0.
  EXPECT_TRUE(is_busy(quelma::acquire_device_lock(dir, std::chrono::milliseconds(0))));
  // The holder is this same process, so the lock also keeps out a second taker within one process,
  // and waiting for 100 ms does not change that.
  EXPECT_TRUE(is_busy(quelma::acquire_device_lock(dir, std::chrono::milliseconds(100))));

  quelma::release_device_lock(lock);
  EXPECT_FALSE(lock.held());
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
  // A second release must not delete somebody else's lock.
  quelma_test::write_text(dir / "device.lock", "999\n");
  quelma::release_device_lock(lock);
  EXPECT_TRUE(fs::exists(dir / "device.lock"));
}

TEST(DeviceLock, ReleasedWhenGivenUpOrMoved) {
  TempDir tmp;
  {
    auto r = quelma::acquire_device_lock(tmp.path(), std::chrono::milliseconds(0));
    ASSERT_TRUE(std::holds_alternative<quelma::DeviceLock>(r));
    quelma::DeviceLock moved = std::move(std::get<quelma::DeviceLock>(r));
    // Moving hands over the duty to release. The object left behind must not delete the file when
    // it is destroyed, or the lock would be lost while still in use.
    EXPECT_FALSE(std::get<quelma::DeviceLock>(r).held());
    EXPECT_TRUE(moved.held());
    EXPECT_TRUE(fs::exists(tmp.path() / "device.lock"));
  }
  // Leaving the block destroyed the new owner, and that alone removed the file.
  EXPECT_FALSE(fs::exists(tmp.path() / "device.lock"));
}

// The limit lies between 19 and 21 seconds. A full second of room on either side keeps the rows
// steady: a file 19 s old is still under the limit after the wait of 120 ms.
TEST(DeviceLock, StaleRuleOnTheLastWriteTime) {
  struct Case {
    const char* name;
    int64_t mtime_offset_s;
    bool taken;
  } cases[] = {
      {"21 s old: stale, taken at once", -21, true},
      {"19 s old: held", -19, false},
      {"dated in the future: never stale", 3600, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path file = tmp.path() / "device.lock";
    quelma_test::write_text(file, "4242\n");
    set_mtime(file, c.mtime_offset_s);
    // A wait of 0 still makes the one attempt that takes a stale lock.
    auto r = quelma::acquire_device_lock(tmp.path(), std::chrono::milliseconds(c.taken ? 0 : 120));
    if (c.taken) {
      ASSERT_TRUE(std::holds_alternative<quelma::DeviceLock>(r));
      EXPECT_EQ(quelma_test::read_text(file), std::to_string(::getpid()) + "\n");
    } else {
      EXPECT_TRUE(is_busy(r));
      EXPECT_EQ(quelma_test::read_text(file), "4242\n");  // the other holder's file is untouched
    }
  }
}

TEST(DeviceLock, NeverFollowsALinkAndReportsIo) {
  TempDir tmp;
  // An old file planted behind a link: the link is removed, the file is not.
  const fs::path victim = tmp.path() / "victim";
  quelma_test::write_text(victim, "keep");
  // The age of 60 s makes the lock name look stale through the link, so the taker goes on to
  // remove what is there. That must be the link itself.
  set_mtime(victim, -60);
  const fs::path dir = tmp.path() / "d";
  fs::create_directory(dir);
  fs::create_symlink(victim, dir / "device.lock");
  auto r = quelma::acquire_device_lock(dir, std::chrono::milliseconds(0));
  ASSERT_TRUE(std::holds_alternative<quelma::DeviceLock>(r));
  EXPECT_FALSE(fs::is_symlink(dir / "device.lock"));
  EXPECT_EQ(quelma_test::read_text(victim), "keep");
  quelma::release_device_lock(std::get<quelma::DeviceLock>(r));

  // A dangling link counts as held (it exists, its age cannot be read).
  fs::create_symlink(tmp.path() / "nowhere", dir / "device.lock");
  EXPECT_TRUE(is_busy(quelma::acquire_device_lock(dir, std::chrono::milliseconds(0))));
  // An ordinary creating open would follow the dangling link and make the file it points to.
  EXPECT_FALSE(fs::exists(tmp.path() / "nowhere"));

  // A directory that cannot be made: Io.
  quelma_test::write_text(tmp.path() / "file", "x");
  // A regular file stands where a parent directory is needed. Waiting cannot help with that, so it
  // is reported as an I/O error and not as busy.
  auto io = quelma::acquire_device_lock(tmp.path() / "file" / "sub", std::chrono::milliseconds(0));
  ASSERT_TRUE(std::holds_alternative<quelma::LockError>(io));
  EXPECT_EQ(std::get<quelma::LockError>(io).kind, quelma::LockError::Kind::kIo);
  EXPECT_FALSE(std::get<quelma::LockError>(io).text.empty());
}

// Each holder increments a counter file by read-modify-write; a second
// holder at any time would lose an increment.
int contend(const fs::path& dir, int threads, int rounds) {
  std::atomic<int> taken{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) {
        // The wait is long because many takers share one lock. A round that still fails to get it
        // is skipped, and the total in the test then comes out too low.
        auto r = quelma::acquire_device_lock(dir, std::chrono::seconds(50));
        if (!std::holds_alternative<quelma::DeviceLock>(r)) continue;
        const fs::path counter = dir / "counter";
        const int fd = ::open(counter.c_str(), O_RDWR | O_CREAT, 0600);
        char buf[32] = {};
        // One byte of the zeroed buffer is left unread, so the text is terminated for strtol.
        const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
        // An empty file, as the first holder finds it, counts as 0.
        const long value = n > 0 ? std::strtol(buf, nullptr, 10) : 0;
        // Gives other threads a chance to run between the read and the write, so that a second
        // holder would very likely show up as a lost increment.
        std::this_thread::yield();
        const std::string next = std::to_string(value + 1);
        (void)::ftruncate(fd, 0);
        (void)::pwrite(fd, next.data(), next.size(), 0);
        ::close(fd);
        ++taken;
        quelma::release_device_lock(std::get<quelma::DeviceLock>(r));
      }
    });
  }
  // The workers refer to locals of this function and must end before it returns.
  for (auto& w : workers) w.join();
  return taken;
}

TEST(DeviceLock, OneHolderAcrossProcessesAndThreads) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "signin";
  constexpr int kProcesses = 16, kThreads = 4, kRounds = 8;
  std::vector<std::pair<pid_t, int>> children;
  // The children are all forked before this process starts threads of its own, because a forked
  // child keeps only the thread that called fork.
  for (int p = 0; p < kProcesses; ++p) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      // The child reports its count through the pipe and leaves with _exit, so it never runs the
      // rest of the test.
      const int taken = contend(dir, kThreads, kRounds);
      (void)::write(fds[1], &taken, sizeof taken);
      ::_exit(0);
    }
    ::close(fds[1]);
    // The parent has closed its writing end by now. A child that dies early therefore gives an end
    // of file in the loop below instead of a read that never returns.
    children.emplace_back(pid, fds[0]);
  }
  const int own = contend(dir, kThreads, kRounds);
  int total = own;
  for (auto [pid, fd] : children) {
    int taken = 0;
    EXPECT_EQ(::read(fd, &taken, sizeof taken), static_cast<ssize_t>(sizeof taken));
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    total += taken;
  }
  // 17 processes with 4 threads and 8 rounds each make 544. A smaller total means that some round
  // never got the lock.
  EXPECT_EQ(total, (kProcesses + 1) * kThreads * kRounds);
  // The counter file shows exclusion, the total above only success: had two holders overlapped,
  // both could have written the same next value, and the file would end below the total.
  EXPECT_EQ(quelma_test::read_text(dir / "counter"), std::to_string(total));
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

TEST(SignedOutAt, ReaderTable) {
  struct Case {
    // A std::string, so that a row can contain a null byte, as the last one does.
    std::string content;
    int64_t value;
  } cases[] = {
      {"1700000000123\n", 1700000000123},
      {" +42 \r\n", 42},
      {"-7", -7},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808\n", INT64_MIN},
      {"\xE3\x80\x80\xC2\xA0" "12\xE2\x80\xA9\x0B\x0C", 12},  // Unicode White_Space trimmed
      {"007", 7},
      {"12a", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"99999999999999999999", 0},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
      {"1 2", 0},
      {"+-1", 0},
      {"1.0", 0},
      {"0x10", 0},
      {"\xEF\xBC\x91", 0},  // a full-width digit
      {"\xE2\x80\x8B" "5", 0},  // zero-width space is no White_Space
      {"5\xFF", 0},  // not UTF-8
      {std::string("5\0", 2), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // After trimming, the whole text must be one optional sign and ASCII digits that fit into 64
    // bits. Anything else gives 0; a number too large is not cut down to the largest value, so
    // 9223372036854775808 reads as 0 while one less reads as itself.
    EXPECT_EQ(quelma::parse_signed_out_at(c.content), c.value);
  }
  TempDir tmp;
  EXPECT_EQ(quelma::read_signed_out_at(tmp.path()), 0);  // missing
  quelma_test::write_text(tmp.path() / "signed-out-at", " +42 \r\n");
  EXPECT_EQ(quelma::read_signed_out_at(tmp.path()), 42);
  fs::remove(tmp.path() / "signed-out-at");
  fs::create_directory(tmp.path() / "signed-out-at");
  EXPECT_EQ(quelma::read_signed_out_at(tmp.path()), 0);  // unreadable
  // A FIFO in its place neither blocks the reader nor the stamp rule.
  fs::remove(tmp.path() / "signed-out-at");
  ASSERT_EQ(::mkfifo((tmp.path() / "signed-out-at").c_str(), 0600), 0);
  EXPECT_EQ(quelma::read_signed_out_at(tmp.path()), 0);
  quelma::raise_signed_out_at(tmp.path());
  EXPECT_TRUE(fs::is_fifo(tmp.path() / "signed-out-at"));
}

// Padding to `size` bytes in all, the digit 9 and a line feed at the end.
std::string padded_nine(size_t size) { return std::string(size - 2, ' ') + "9\n"; }

// Padding is trimmed, so the planted text is a valid 9 at any length and only the size decides.
// One byte over the bound must give 0: a reader that merely stopped at the bound would miss just
// the line feed and still answer 9.
TEST(SignedOutAt, ReadsAtMostTheBound) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
    int64_t value;
  } cases[] = {
      {"exactly the bound", [](const fs::path& f) { quelma_test::write_text(f, padded_nine(quelma::STAMP_MAX_BYTES)); }, 9},
      {"one byte over", [](const fs::path& f) { quelma_test::write_text(f, padded_nine(quelma::STAMP_MAX_BYTES + 1)); }, 0},
      {"100000 bytes", [](const fs::path& f) { quelma_test::write_text(f, padded_nine(100000)); }, 0},
      {"a link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, 0},
      {"a 1 GiB file", [](const fs::path& f) {
         quelma_test::write_text(f, "");
         fs::resize_file(f, uintmax_t{1} << 30);  // sparse: no disk, all zeros
       }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path file = tmp.path() / "signed-out-at";
    c.plant(file);
    EXPECT_EQ(quelma::read_signed_out_at(tmp.path()), c.value);
    // The stamp rule reads the same way: an unreadable previous stamp is 0,
    // so the new stamp is the clock. A link is never written through.
    const int64_t before = quelma::now_ms();
    quelma::raise_signed_out_at(tmp.path());
    if (fs::is_symlink(file)) {
      EXPECT_EQ(fs::read_symlink(file), "/dev/zero");
    } else {
      // The new stamp is the clock or the previous value plus one, whichever is larger. For the
      // row that reads 9 that is at least 10, so the clock wins. It reads back because the
      // oversized file has been replaced by a short one.
      EXPECT_GE(quelma::read_signed_out_at(tmp.path()), std::max<int64_t>(before, c.value + 1));
    }
  }
}

TEST(SignedOutAt, AFifoNeverBlocksNorFloods) {
  TempDir tmp;
  const fs::path fifo = tmp.path() / "signed-out-at";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A writer that keeps the FIFO open: first silent, then far past the bound.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(quelma::read_signed_out_at(tmp.path()), 0);
  // Far more than a stamp, yet less than the 64 KiB a pipe holds by default on Linux, so the write
  // completes although nobody is reading.
  const std::string flood(60000, '7');
  ASSERT_EQ(::write(writer, flood.data(), flood.size()), static_cast<ssize_t>(flood.size()));
  EXPECT_EQ(quelma::read_signed_out_at(tmp.path()), 0);
  quelma::raise_signed_out_at(tmp.path());
  EXPECT_TRUE(fs::is_fifo(fifo));
  ::close(writer);
}

// Collects the sign-in library's log lines for one scope.
class LogCapture {
 public:
  LogCapture() {
    // The lines live in a static that outlasts each capture, so those of an earlier one have to go
    // first.
    lines().clear();
    quelma::set_log_sink(&collect);
  }
  // Sets no sink at all rather than the one before, so captures must not be nested.
  ~LogCapture() { quelma::set_log_sink(nullptr); }
  static std::vector<std::string>& lines() {
    // The sink is a plain function without an object to write to, which is why the collected lines
    // are static.
    static std::vector<std::string> collected;
    return collected;
  }

 private:
  static void collect(std::string_view message) { lines().emplace_back(message); }
};

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// Write permission for group or others is what refuses a directory, while read permission is
// accepted, so 0755 passes and 0720 does not. The sticky bit makes no difference: 1777 is refused
// like 0777.
TEST(SigninDir, AnExistingDirectoryIsUsedOnlyWhenPrivateToTheUser) {
  const std::string no_other_owner = ovtest::why_no_other_owner();
  struct Case {
    const char* name;
    mode_t mode;
    bool other_owner;  // chowned to nobody: needs root
    bool linked;       // the sign-in directory is a link to a private one
    const char* refusal;  // nothing: used
  } cases[] = {
      {"0700", 0700, false, false, nullptr},
      {"0755", 0755, false, false, nullptr},
      {"0777", 0777, false, false, "is writable by group or others"},
      {"1777 like /tmp", 01777, false, false, "is writable by group or others"},
      {"0720", 0720, false, false, "is writable by group or others"},
      {"0702", 0702, false, false, "is writable by group or others"},
      {"owned by another user", 0700, true, false, "is owned by another user"},
      {"a link to a private directory", 0700, false, true, "is a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only this row needs files of another owner, so it is passed over with a message and the
    // remaining rows still run.
    if (c.other_owner && !no_other_owner.empty()) {
      std::cout << "skipped \"" << c.name << "\": " << no_other_owner << "\n";
      continue;
    }
    TempDir tmp;
    const fs::path real = tmp.path() / "real";
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    quelma_test::write_text(real / "signed-out-at", "5000\n");
    // mkdir filters its mode through the umask; chmod sets exactly the bits the row asks for.
    ASSERT_EQ(::chmod(real.c_str(), c.mode), 0);
    if (c.other_owner) {
      // Done last, after the stamp has been written and the mode set, so the row differs from the
      // accepted 0700 one in nothing but the owner.
      ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
    }
    // The target is private and would be accepted under its own name, so a refusal here can come
    // only from the link.
    const fs::path dir = c.linked ? tmp.path() / "link" : real;
    if (c.linked) fs::create_symlink(real, dir);

    LogCapture log;
    auto lock = quelma::acquire_device_lock(dir, std::chrono::milliseconds(0));
    const int64_t stamp = quelma::read_signed_out_at(dir);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(std::holds_alternative<quelma::DeviceLock>(lock));
      EXPECT_EQ(stamp, 5000);
      EXPECT_TRUE(log.lines().empty());
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<quelma::LockError>(lock));
    const auto& error = std::get<quelma::LockError>(lock);
    // A refusal is an I/O error and not busy, since waiting would not change it.
    EXPECT_EQ(error.kind, quelma::LockError::Kind::kIo);
    const std::string line = "sign-in directory refused: " + dir.string() + " " + c.refusal;
    EXPECT_EQ(error.text, line);
    // The stamp file in there says 5000, but nothing in a refused directory is believed, so it
    // reads as if there were none.
    EXPECT_EQ(stamp, 0);
    quelma::raise_signed_out_at(dir);
    EXPECT_EQ(quelma::read_signed_out_at(dir), 0);
    // Nothing written there, nothing changed, one line said why.
    EXPECT_EQ(entries(real), std::vector<std::string>{"signed-out-at"});
    EXPECT_EQ(quelma_test::read_text(real / "signed-out-at"), "5000\n");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The mask includes the sticky bit, so the check also notices if the call had repaired the
    // mode of a directory it refused.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, c.other_owner ? 65534u : ::geteuid());
    // The lock, two reads and a raise were all refused, yet there is a single line in the log.
    EXPECT_EQ(log.lines(), std::vector<std::string>{line});
  }
}

TEST(SigninDir, ARefusalIsLoggedAgainOnlyAfterADirectoryWasAccepted) {
  TempDir tmp;
  const fs::path open_dir = tmp.path() / "open";
  ASSERT_EQ(::mkdir(open_dir.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(open_dir.c_str(), 0777), 0);
  LogCapture log;
  // Stands for a caller that reads the stamp again and again: five refusals, one line.
  for (int tick = 0; tick < 5; ++tick) EXPECT_EQ(quelma::read_signed_out_at(open_dir), 0);
  EXPECT_EQ(log.lines().size(), 1u);
  // A missing directory is neither accepted nor refused.
  EXPECT_EQ(quelma::read_signed_out_at(tmp.path() / "missing"), 0);
  EXPECT_EQ(quelma::read_signed_out_at(open_dir), 0);
  EXPECT_EQ(log.lines().size(), 1u);
  ASSERT_EQ(::chmod(open_dir.c_str(), 0700), 0);
  // The answer is 0 because there is no stamp file, not because of a refusal. That the directory
  // was accepted shows only below, where the next refusal is logged again.
  EXPECT_EQ(quelma::read_signed_out_at(open_dir), 0);
  ASSERT_EQ(::chmod(open_dir.c_str(), 0770), 0);
  EXPECT_EQ(quelma::read_signed_out_at(open_dir), 0);
  // The second line comes from the refusal of mode 0770; the accepted read in between added none.
  EXPECT_EQ(log.lines().size(), 2u);
}

// The last real component is judged without following it, however the path
// ends: a link is refused and a directory accepted in every spelling.
TEST(SigninDir, EverySpellingOfTheNameGetsTheSameAnswer) {
  enum class Kind { kLink, kDirectory, kMissing };
  const struct {
    const char* name;
    Kind kind;
  } kinds[] = {
      {"a link to a private directory", Kind::kLink},
      {"a private directory", Kind::kDirectory},
      {"missing: made 0700", Kind::kMissing},
  };
  for (const auto& k : kinds) {
    // A trailing slash makes the system follow a link at the end of a path, so a check on the path
    // as given would see the private directory behind it and accept.
    for (const char* ending : {"", "/", "/.", "//"}) {
      SCOPED_TRACE(std::string(k.name) + ", ending \"" + ending + "\"");
      TempDir tmp;
      const fs::path real = tmp.path() / "real";
      ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
      quelma_test::write_text(real / "signed-out-at", "5000\n");
      fs::path named = real;
      if (k.kind == Kind::kLink) {
        named = tmp.path() / "link";
        fs::create_symlink(real, named);
      } else if (k.kind == Kind::kMissing) {
        named = tmp.path() / "new";
      }
      // Joined as strings, because the path operator would treat an ending such as "/." as an
      // absolute path and drop everything before it.
      const fs::path dir = named.string() + ending;

      LogCapture log;
      auto lock = quelma::acquire_device_lock(dir, std::chrono::milliseconds(0));
      if (k.kind == Kind::kMissing) {
        ASSERT_TRUE(std::holds_alternative<quelma::DeviceLock>(lock));
        struct stat st {};
        // Looks at the name without its ending and without following links, to show that a real
        // directory was made at exactly that place.
        ASSERT_EQ(::lstat(named.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(entries(named), std::vector<std::string>{"device.lock"});
        quelma::release_device_lock(std::get<quelma::DeviceLock>(lock));
        // The release takes back the lock file but leaves the directory it was created in.
        EXPECT_TRUE(fs::is_empty(named));
        continue;
      }
      const int64_t stamp = quelma::read_signed_out_at(dir);
      if (k.kind == Kind::kDirectory) {
        ASSERT_TRUE(std::holds_alternative<quelma::DeviceLock>(lock));
        EXPECT_EQ(stamp, 5000);
        EXPECT_EQ(entries(real), (std::vector<std::string>{"device.lock", "signed-out-at"}));
        quelma::release_device_lock(std::get<quelma::DeviceLock>(lock));
        EXPECT_EQ(entries(real), std::vector<std::string>{"signed-out-at"});
        EXPECT_TRUE(log.lines().empty());
        continue;
      }
      ASSERT_TRUE(std::holds_alternative<quelma::LockError>(lock));
      // The message repeats the path in the caller's spelling, ending included.
      const std::string line = "sign-in directory refused: " + dir.string() + " is a symbolic link";
      EXPECT_EQ(std::get<quelma::LockError>(lock).text, line);
      EXPECT_EQ(stamp, 0);
      quelma::raise_signed_out_at(dir);
      EXPECT_EQ(entries(real), std::vector<std::string>{"signed-out-at"});
      EXPECT_EQ(quelma_test::read_text(real / "signed-out-at"), "5000\n");
      EXPECT_EQ(log.lines(), std::vector<std::string>{line});
    }
  }
}

// Anyone may rename a folder in a parent that others can write without the
// sticky bit, and put a link in its place while the lock is held. The
// release goes through the directory that was checked: nothing in the
// link's target is deleted, and the renamed folder keeps no lock of ours.
TEST(DeviceLock, ReleaseAfterTheFolderWasSwappedForALink) {
  // With a lock in the target, a release by path would delete somebody else's file; with an empty
  // target, it would find nothing and leave ours behind in the renamed folder.
  for (const bool target_has_lock : {true, false}) {
    SCOPED_TRACE(target_has_lock ? "the target holds another lock" : "the target is empty");
    TempDir tmp;
    const fs::path dir = tmp.path() / "signin";
    auto r = quelma::acquire_device_lock(dir, std::chrono::milliseconds(0));
    ASSERT_TRUE(std::holds_alternative<quelma::DeviceLock>(r));
    auto& lock = std::get<quelma::DeviceLock>(r);

    const fs::path moved = tmp.path() / "moved";
    const fs::path target = tmp.path() / "target";
    // The lock is still held during this swap: from here on its original path leads through the
    // link to the target.
    fs::rename(dir, moved);
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    if (target_has_lock) quelma_test::write_text(target / "device.lock", "4242\n");
    fs::create_symlink(target, dir);

    quelma::release_device_lock(lock);
    EXPECT_FALSE(lock.held());
    // The lock file went along with the renamed folder, and the release still found it there.
    EXPECT_TRUE(fs::is_empty(moved));
    if (target_has_lock) {
      EXPECT_EQ(entries(target), std::vector<std::string>{"device.lock"});
      EXPECT_EQ(quelma_test::read_text(target / "device.lock"), "4242\n");
    } else {
      EXPECT_TRUE(fs::is_empty(target));
    }
  }
}

// Work under the lock can outlast LOCK_STALE_AFTER; another holder's file
// then stands at the name, and the late release leaves it.
TEST(DeviceLock, ReleaseLeavesALockAnotherProcessTookOver) {
  const struct {
    const char* name;
    std::function<void(const fs::path& dir)> take_over;
  } cases[] = {
      {"taken as stale by another process",
       [](const fs::path& dir) {
         // Makes our own lock 21 s old, just past the limit, so the child can take it without
         // waiting.
         set_mtime(dir / "device.lock", -21);
         // A real second process is needed, so that the new file carries a process id other than
         // ours.
         const pid_t pid = ::fork();
         ASSERT_GE(pid, 0);
         if (pid == 0) {
           auto r = quelma::acquire_device_lock(dir, std::chrono::milliseconds(0));
           // Ends holding it: no destructor runs after _exit.
           ::_exit(std::holds_alternative<quelma::DeviceLock>(r) ? 0 : 1);
         }
         int status = 0;
         ASSERT_EQ(::waitpid(pid, &status, 0), pid);
         ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
         EXPECT_EQ(quelma_test::read_text(dir / "device.lock"), std::to_string(pid) + "\n");
       }},
      // The new file may well get the freed inode number.
      {"deleted and made anew", [](const fs::path& dir) {
         fs::remove(dir / "device.lock");
         // With the inode number possibly the same as before, that number alone cannot tell
         // whether the file is still ours.
         quelma_test::write_text(dir / "device.lock", "4242\n");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path dir = tmp.path() / "signin";
    auto r = quelma::acquire_device_lock(dir, std::chrono::milliseconds(0));
    ASSERT_TRUE(std::holds_alternative<quelma::DeviceLock>(r));
    c.take_over(dir);
    const auto theirs = quelma_test::read_text(dir / "device.lock");
    ASSERT_TRUE(theirs.has_value());
    quelma::release_device_lock(std::get<quelma::DeviceLock>(r));
    // The handle gives up its claim even though it deleted nothing, so a further release has
    // nothing to do.
    EXPECT_FALSE(std::get<quelma::DeviceLock>(r).held());
    EXPECT_EQ(quelma_test::read_text(dir / "device.lock"), theirs);
    // The file left in place still works as a lock for its new holder.
    EXPECT_TRUE(is_busy(quelma::acquire_device_lock(dir, std::chrono::milliseconds(0))));
  }
}

TEST(SignedOutAt, StampRule) {
  // One day ahead, far more than the test can take, so the clock cannot overtake the planted
  // stamp.
  const int64_t future = quelma::now_ms() + 86400000;
  struct Case {
    const char* name;
    std::optional<std::string> previous;
    // The rule is the larger of the clock and the previous stamp plus one. After 5000 the clock
    // wins; after a stamp a day ahead, that value plus one does. For the largest 64-bit value the
    // addition wraps round to the smallest, and the clock wins again.
    std::optional<int64_t> expected;  // nothing: the time of the call
  } cases[] = {
      {"no stamp: now", std::nullopt, std::nullopt},
      {"old stamp: now", "5000\n", std::nullopt},
      {"ahead of the clock: previous + 1", std::to_string(future) + "\n", future + 1},
      {"largest value wraps, then now wins", "9223372036854775807\n", std::nullopt},
      {"negative: now", "-7\n", std::nullopt},
      {"unreadable counts as 0", "garbage", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    // The row without a stamp also leaves the directory missing, so the call has to create that as
    // well.
    const fs::path dir = tmp.path() / "new";
    if (c.previous) {
      fs::create_directory(dir);
      quelma_test::write_text(dir / "signed-out-at", *c.previous);
    }
    const int64_t before = quelma::now_ms();
    quelma::raise_signed_out_at(dir);
    const int64_t after = quelma::now_ms();
    const auto text = quelma_test::read_text(dir / "signed-out-at");
    ASSERT_TRUE(text.has_value());
    ASSERT_EQ(text->back(), '\n');
    const int64_t stamp = quelma::parse_signed_out_at(*text);
    // The file holds the plain decimal number and a line feed, with no sign or padding around it.
    EXPECT_EQ(*text, std::to_string(stamp) + "\n");
    if (c.expected) {
      EXPECT_EQ(stamp, *c.expected);
    } else {
      // Held between two clock readings, because the row cannot name the exact time in advance.
      EXPECT_GE(stamp, before);
      EXPECT_LE(stamp, after);
    }
  }
}

TEST(SignedOutAt, RisesEveryTimeAndNeverWritesThroughALink) {
  TempDir tmp;
  quelma::raise_signed_out_at(tmp.path());
  const int64_t first = quelma::read_signed_out_at(tmp.path());
  quelma::raise_signed_out_at(tmp.path());
  quelma::raise_signed_out_at(tmp.path());
  // The calls may all fall within one millisecond, where the clock alone would repeat itself. Two
  // more calls still add at least 2.
  EXPECT_GE(quelma::read_signed_out_at(tmp.path()), first + 2);

  const fs::path victim = tmp.path() / "victim";
  quelma_test::write_text(victim, "77\n");
  const fs::path dir = tmp.path() / "linked";
  fs::create_directory(dir);
  fs::create_symlink(victim, dir / "signed-out-at");
  quelma::raise_signed_out_at(dir);
  // The stamp is left as it was rather than written to the file behind the link, so in this case
  // the sign-out time is not recorded.
  EXPECT_EQ(quelma_test::read_text(victim), "77\n");
  EXPECT_EQ(quelma::read_signed_out_at(dir), 77);  // the reader follows it
}

}  // namespace
