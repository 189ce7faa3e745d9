// File: private_dir_test.cc
// The checked opening of a private directory, in every spelling of its
// path, and the choice of the user's own temporary folder.
#include "platform/os/private_dir.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_fixtures.h"

namespace {

namespace fs = std::filesystem;
using Kind = ovp::PrivateDirError::Kind;
using ovtest::TempDir;

constexpr const char* kEndings[] = {"", "/", "/.", "//"};

TEST(PrivateDir, EverySpellingOfTheLastNameGetsTheSameAnswer) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& at, const fs::path& elsewhere)> plant;
    std::optional<Kind> refusal;  // nothing: opened
  } cases[] = {
      {"a private directory", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, std::nullopt},
      {"mode 0755", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkdir(at.c_str(), 0755), 0); },
       std::nullopt},
      {"a link to a private directory",
       [](const fs::path& at, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, at); },
       Kind::kSymlink},
      {"a dangling link", [](const fs::path& at, const fs::path& elsewhere) { fs::create_symlink(elsewhere / "no", at); },
       Kind::kSymlink},
      {"a file", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "x"; }, Kind::kNotDirectory},
      {"mode 0777",
       [](const fs::path& at, const fs::path&) {
         fs::create_directory(at);
         ASSERT_EQ(::chmod(at.c_str(), 0777), 0);
       },
       Kind::kWritableByOthers},
      {"mode 0720",
       [](const fs::path& at, const fs::path&) {
         fs::create_directory(at);
         ASSERT_EQ(::chmod(at.c_str(), 0720), 0);
       },
       Kind::kWritableByOthers},
  };
  for (const auto& c : cases) {
    for (const char* ending : kEndings) {
      for (const ovp::WhenMissing missing : {ovp::WhenMissing::kLeave, ovp::WhenMissing::kCreate}) {
        SCOPED_TRACE(std::string(c.name) + ", ending \"" + ending + "\"" +
                     (missing == ovp::WhenMissing::kCreate ? ", creating" : ""));
        TempDir tmp;
        const fs::path elsewhere = tmp.path() / "elsewhere";
        ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
        const fs::path at = tmp.path() / "x";
        c.plant(at, elsewhere);
        auto opened = ovp::open_private_dir(at.string() + ending, missing);
        if (!c.refusal) {
          ASSERT_TRUE(opened.ok());
          struct stat st {};
          ASSERT_EQ(::fstat(opened->get(), &st), 0);
          struct stat named {};
          ASSERT_EQ(::lstat(at.c_str(), &named), 0);
          EXPECT_EQ(st.st_ino, named.st_ino);
          continue;
        }
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().kind, *c.refusal);
        EXPECT_TRUE(fs::is_empty(elsewhere));
      }
    }
  }
}

TEST(PrivateDir, OwnedByAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  TempDir tmp;
  const fs::path at = tmp.path() / "x";
  ASSERT_EQ(::mkdir(at.c_str(), 0700), 0);
  if (::chown(at.c_str(), 65534, 65534) != 0) {
    const int err = errno;
    if (err == EINVAL || err == EPERM) GTEST_SKIP() << "root here cannot name user 65534: " << std::strerror(err);
    FAIL() << std::strerror(err);
  }
  for (const char* ending : kEndings) {
    SCOPED_TRACE(std::string("ending \"") + ending + "\"");
    auto opened = ovp::open_private_dir(at.string() + ending, ovp::WhenMissing::kCreate);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, Kind::kOtherOwner);
  }
}

TEST(PrivateDir, MissingFoldersAreMadeOwnerOnlyOrReported) {
  for (const char* ending : kEndings) {
    SCOPED_TRACE(std::string("ending \"") + ending + "\"");
    TempDir tmp;
    const fs::path dir = tmp.path() / "a" / "b";
    auto left = ovp::open_private_dir(dir.string() + ending, ovp::WhenMissing::kLeave);
    ASSERT_FALSE(left.ok());
    EXPECT_EQ(left.error().kind, Kind::kOpen);
    EXPECT_EQ(left.error().error, ENOENT);
    EXPECT_FALSE(fs::exists(tmp.path() / "a"));

    auto made = ovp::open_private_dir(dir.string() + ending, ovp::WhenMissing::kCreate);
    ASSERT_TRUE(made.ok());
    for (const fs::path& p : {tmp.path() / "a", dir}) {
      struct stat st {};
      ASSERT_EQ(::lstat(p.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << p;
      EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }

    // A file where a folder above must go: kCreate names that folder.
    std::ofstream(tmp.path() / "file") << "x";
    const fs::path below = tmp.path() / "file" / "sub" / "dir";
    auto blocked = ovp::open_private_dir(below.string() + ending, ovp::WhenMissing::kCreate);
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().kind, Kind::kCreate);
    EXPECT_EQ(blocked.error().error, ENOTDIR);
    EXPECT_EQ(blocked.error().path, (tmp.path() / "file").string());
  }
}

// user_temp_dir in a child with the given environment (GLib keeps the first
// answer for the process, so each case gets a fresh one).
std::string temp_dir_with(const std::vector<std::pair<const char*, std::optional<std::string>>>& env) {
  int fds[2];
  if (::pipe(fds) != 0) return "(no pipe)";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    for (const auto& [name, value] : env) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
    const std::string dir = ovp::user_temp_dir().string();
    (void)!::write(fds[1], dir.data(), dir.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

TEST(UserTempDir, TmpdirThenRuntimeThenCacheFolder) {
  TempDir tmp;
  const std::string own = (tmp.path() / "tmp").string();
  const std::string runtime = (tmp.path() / "run").string();
  const std::string cache = (tmp.path() / "cache").string();
  EXPECT_EQ(temp_dir_with({{"TMPDIR", own}, {"XDG_RUNTIME_DIR", runtime}}), own);
  EXPECT_EQ(temp_dir_with({{"TMPDIR", ""}, {"XDG_RUNTIME_DIR", runtime}}), runtime);
  EXPECT_EQ(temp_dir_with({{"TMPDIR", std::nullopt}, {"XDG_RUNTIME_DIR", runtime}}), runtime);
  EXPECT_EQ(temp_dir_with({{"TMPDIR", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}, {"XDG_CACHE_HOME", cache}}),
            cache);
  // Never the temporary folder that every user shares.
  EXPECT_EQ(temp_dir_with({{"TMPDIR", std::nullopt}, {"XDG_RUNTIME_DIR", ""}, {"XDG_CACHE_HOME", std::nullopt},
                           {"HOME", tmp.path().string()}}),
            (tmp.path() / ".cache").string());
}

}  // namespace
