// File: updater_test.cc
// The updater: names, kinds, base64, progress, start commands, and the file
// flow of the three commands in a private temporary root.
#include "src/commands/updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/call_helpers.h"
#include "tests/support/test_fixtures.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Answer;
using testing::call_once;

std::string bytes_text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

std::string base64(std::string_view in) {
  static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(A[(v >> s) & 63]);
  }
  if (in.size() - i == 1) {
    const uint32_t v = uint8_t(in[i]) << 16;
    out += {A[v >> 18], A[(v >> 12) & 63], '=', '='};
  } else if (in.size() - i == 2) {
    const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += {A[v >> 18], A[(v >> 12) & 63], A[(v >> 6) & 63], '='};
  }
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(InstallerName, Sanitize) {
  struct Case {
    std::string in;
    std::string out;  // "!" for "bad installer name"
  } cases[] = {
      {"../../dl/Setup Final.EXE", "SetupFinal.EXE"},
      {"..setup.msi..", "setup.msi"},
      {"C:\\Users\\x\\Downloads\\orvex.msi", "orvex.msi"},
      {"a/b\\c.deb", "c.deb"},
      {"dir/", "!"},
      {"...", "!"},
      {"", "!"},
      {"نصب.exe", "exe"},
      {std::string("set\0up.exe", 10), "setup.exe"},
      {"-rf .appimage", "-rf.appimage"},
      {std::string(124, 'a') + ".exe", std::string(124, 'a') + ".exe"},  // exactly 128 bytes
      {std::string(125, 'a') + ".exe", "!"},
      {"." + std::string(124, 'a') + ".exe.", std::string(124, 'a') + ".exe"},
      {std::string(200, '#') + "ok.deb", "ok.deb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = sanitize_installer_name(c.in);
    if (c.out == "!") {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, "bad installer name");
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, c.out);
    }
  }
}

TEST(InstallerName, KindsTable) {
  struct Case {
    const char* name;
    std::optional<InstallerKind> kind;
  } cases[] = {
      {"a.exe", InstallerKind::kExe},        {"A.EXE", InstallerKind::kExe},
      {"a.MsI", InstallerKind::kMsi},        {"x.AppImage", InstallerKind::kAppImage},
      {"x.deb", InstallerKind::kDeb},        {"setup.zip", std::nullopt},
      {"exe", std::nullopt},                 {"a.exe.zip", std::nullopt},
      {"a.zip.deb", InstallerKind::kDeb},    {".appimage", InstallerKind::kAppImage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(installer_kind(c.name), c.kind);
  }
}

TEST(Base64, DecodesAsThePageSendsIt) {
  struct Case {
    std::string in;
    std::string out;  // "!" for "bad base64"
  } cases[] = {
      {"QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QUI", "AB"},
      {"QU I=\r\n", "AB"},
      {"QUJD=!!", "ABC"},
      {"Q", ""},
      {"", ""},
      {"=", ""},
      {"=QUJD", ""},
      {"QU*D", "!"},
      {"QU-D", "!"},
      {"QU_D", "!"},
      {"QU\vD", "!"},
      {"QU\fD", "!"},
      {std::string("QU\0D", 4), "!"},
      {"QUJD\xff", "!"},
      {" \tQ\nU\rJ D ", "ABC"},
      {"QUJDQUJD", "ABCABC"},
      {"QUJDQUJDQ", "ABCABC"},
      {"QUJDQUJDQU", "ABCABCA"},
      {"QUJDQ=UJD", "ABC"},  // everything after "=" is ignored
      {"QUJD QUJD", "ABCABC"},
      {"QUJ*QUJD", "!"},
      {"QUJDQUJ*", "!"},
      {"////", "\xff\xff\xff"},
      {"++++", "\xfb\xef\xbe"},
      {"QR==", "A"},  // leftover bits are dropped without a check
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = decode_base64(c.in);
    if (c.out == "!") {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, "bad base64");
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(bytes_text(*got), c.out);
      // Reserved once, large enough for any input.
      EXPECT_LE(got->size(), (c.in.size() / 4) * 3 + 3);
    }
  }
  // Every byte value through the encoder and back, at every alignment.
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (size_t n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    auto got = decode_base64(base64(all.substr(n)));
    ASSERT_TRUE(got);
    EXPECT_EQ(bytes_text(*got), all.substr(n));
  }
}

TEST(Progress, RuleAndPayload) {
  struct Case {
    uint64_t received, total;
    int32_t percent;
  } cases[] = {
      {1, 3, 33},   {2, 3, 67},   {1, 200, 1},  {250, 200, 100}, {5, 0, -1}, {0, 0, -1},
      {0, 10, 0},   {10, 10, 100}, {1, 400, 0},  {3, 400, 1},     {UINT64_MAX, 1, 100},
      {UINT64_MAX, UINT64_MAX, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.received) + "/" + std::to_string(c.total));
    EXPECT_EQ(progress_percent(c.received, c.total), c.percent);
  }
  EXPECT_EQ(update_progress_json({300, 1200, 25}), R"({"received":300,"total":1200,"percent":25})");
  EXPECT_EQ(update_progress_json({7, 0, -1}), R"({"received":7,"total":0,"percent":-1})");
}

TEST(InstallerStart, CommandPerKind) {
  using ovp::process::Stdio;
  struct Case {
    std::string path;
    std::string program;
    std::vector<std::string> args;
  } cases[] = {
      {"/t/orvex-update/Setup.EXE", "cmd", {"/C", "start", "", "/t/orvex-update/Setup.EXE", "/S", "/UPDATE", "/R"}},
      {"/t/orvex-update/a.msi", "cmd", {"/C", "start", "", "/t/orvex-update/a.msi", "/S", "/UPDATE", "/R"}},
      {"/t/orvex-update/App.AppImage", "/t/orvex-update/App.AppImage", {}},
      {"/t/orvex-update/p.deb", "xdg-open", {"/t/orvex-update/p.deb"}},
      {"/t/orvex-update/", "xdg-open", {"/t/orvex-update/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto cmd = installer_start_command(c.path);
    EXPECT_EQ(cmd.program, c.program);
    EXPECT_EQ(cmd.args, c.args);
    EXPECT_EQ(cmd.in, Stdio::kInherit);
    EXPECT_EQ(cmd.out, Stdio::kNull);
    EXPECT_EQ(cmd.err, Stdio::kNull);
  }
}

TEST(UpdaterLock, FaultWhileHeldPoisons) {
  UpdaterState state;
  try {
    auto held = state.lock();
    ASSERT_TRUE(held);
    (*held)->received = 5;
    throw std::runtime_error("fault");
  } catch (const std::runtime_error&) {
  }
  auto again = state.lock();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "state poisoned");
}

// A private temporary root per test, standing in for the system one.
class UpdaterFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ov-updater-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    hooks_.temp_root = (root_ / "tmp").string();
    hooks_.progress = [this](const UpdateProgress& p) { events_.push_back(update_progress_json(p)); };
    hooks_.after_install_started = [this] { ++exits_; };
    slot_ = std::make_shared<UpdaterState>();
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path folder() const { return root_ / "tmp" / "orvex-update"; }
  Answer begin(const json& args) {
    return call_once("orvex_update_begin", args, [&](ovp::Invoke& c) { update_begin(c, slot_, hooks_); });
  }
  Answer chunk(const json& args) {
    return call_once("orvex_update_chunk", args, [&](ovp::Invoke& c) { update_chunk(c, slot_, hooks_); });
  }
  Answer install() {
    return call_once("orvex_update_install", json::object(), [&](ovp::Invoke& c) { update_install(c, slot_, hooks_); });
  }

  fs::path root_;
  UpdaterHooks hooks_;
  std::shared_ptr<UpdaterState> slot_;
  std::vector<std::string> events_;
  int exits_ = 0;
};

TEST_F(UpdaterFlow, BeginChunksAndInstallAnAppImage) {
  const fs::path marker = root_ / "ran.txt";
  const std::string script = "#!/bin/sh\necho \"ran $#\" > '" + marker.string() + "'\n";
  const std::string b64 = base64(script);
  const size_t half = (b64.size() / 8) * 4;

  Answer b = begin({{"filename", "../x/Orvex Update.AppImage"}, {"total", script.size()}});
  ASSERT_TRUE(b.ok) << b.body;
  const fs::path file = folder() / "OrvexUpdate.AppImage";
  EXPECT_EQ(b.body, json(file.string()).dump());
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);

  Answer c1 = chunk({{"data", b64.substr(0, half)}});
  ASSERT_TRUE(c1.ok) << c1.body;
  EXPECT_EQ(c1.body, std::to_string(half / 4 * 3));
  Answer empty = chunk({{"data", ""}});
  EXPECT_EQ(empty.body, c1.body);  // nothing appended, still an event
  Answer c2 = chunk({{"data", b64.substr(half)}});
  ASSERT_TRUE(c2.ok) << c2.body;
  EXPECT_EQ(c2.body, std::to_string(script.size()));
  EXPECT_EQ(read_file(file), script);

  const std::string total = std::to_string(script.size());
  const std::string first = std::to_string(half / 4 * 3);
  const int pct = progress_percent(half / 4 * 3, script.size());
  EXPECT_EQ(events_, (std::vector<std::string>{
                         R"({"received":)" + first + R"(,"total":)" + total + R"(,"percent":)" + std::to_string(pct) + "}",
                         R"({"received":)" + first + R"(,"total":)" + total + R"(,"percent":)" + std::to_string(pct) + "}",
                         R"({"received":)" + total + R"(,"total":)" + total + R"(,"percent":100})"}));

  // Written without execute permission; the start gives the owner (only) one.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none);
  Answer done = install();
  ASSERT_TRUE(done.ok) << done.body;
  EXPECT_EQ(done.body, json(file.string()).dump());
  EXPECT_EQ(exits_, 1);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_all);
  for (int i = 0; i < 1000 && read_file(marker).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(marker), "ran 0\n");
}

// Pieces as the channel hands them over (unparsed JSON arguments) and as
// parsed values: the same replies, events and file, with the one decode
// buffer reused across pieces of changing sizes.
TEST_F(UpdaterFlow, ChannelArgumentsGiveTheSameRepliesEventsAndFile) {
  std::string big_bytes(300000, '\0');
  for (size_t i = 0; i < big_bytes.size(); ++i) big_bytes[i] = static_cast<char>((i * 2654435761u) >> 24);
  const std::string big = base64(big_bytes);
  const std::vector<std::string> bodies = {
      R"({"data":")" + big + R"("})",
      R"({"data":"QUJD"})",
      R"({"data":"QU\/D"})",
      R"({"data":"QU I=\r\n"})",
      R"({"data":"QUJD","data":"QUI="})",
      R"({"data":"QU*D"})",
      R"({"data":5})",
      R"({"data":""})",
      R"({"data":"=QUJD"})",
      R"({"total":1,"data":")" + big.substr(0, 40000) + R"("})",
  };
  struct Run {
    std::vector<std::pair<bool, std::string>> answers;
    std::vector<std::string> events;
    std::string file;
  };
  auto run = [&](const std::string& name, bool as_channel_args) {
    events_.clear();
    EXPECT_TRUE(begin({{"filename", name}, {"total", 400000}}).ok);
    Run r;
    for (const std::string& body : bodies) {
      ovp::InvokeBody payload = json::parse(body);
      if (as_channel_args) payload = *ovp::JsonArgs::read(body);
      Answer a = call_once("orvex_update_chunk", payload, [&](ovp::Invoke& c) { update_chunk(c, slot_, hooks_); });
      EXPECT_EQ(a.count, 1);
      r.answers.emplace_back(a.ok, a.body);
    }
    r.events = events_;
    r.file = read_file(folder() / name);
    return r;
  };
  const Run parsed = run("a.deb", false);
  const Run channel = run("b.deb", true);
  EXPECT_EQ(channel.answers, parsed.answers);
  EXPECT_EQ(channel.events, parsed.events);
  // Compared whole, not printed: the file is large.
  EXPECT_TRUE(channel.file == parsed.file);
  EXPECT_TRUE(channel.file == big_bytes + "ABC" + "AO\xc3" + "AB" + "AB" + big_bytes.substr(0, 30000));
  EXPECT_EQ(channel.answers[5], std::make_pair(false, std::string("bad base64")));
}

TEST_F(UpdaterFlow, BeforeBeginNothingIsInProgress) {
  EXPECT_EQ(chunk({{"data", "QUJD"}}).body, "no download in progress");
  // The data is checked before the state.
  EXPECT_EQ(chunk({{"data", "QU*D"}}).body, "bad base64");
  EXPECT_EQ(install().body, "no download in progress");
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(exits_, 0);
}

TEST_F(UpdaterFlow, InstallChecksTheFile) {
  ASSERT_TRUE(begin({{"filename", "a.deb"}}).ok);
  EXPECT_EQ(install().body, "incomplete download");  // empty file
  ASSERT_TRUE(chunk({{"data", "QUJD"}}).ok);
  fs::remove(folder() / "a.deb");
  EXPECT_EQ(install().body, "incomplete download");
  // The append never creates the file again.
  Answer c = chunk({{"data", "QUJD"}});
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.body, "No such file or directory");
  EXPECT_FALSE(fs::exists(folder() / "a.deb"));

  ASSERT_TRUE(begin({{"filename", "a.deb"}, {"total", 4}}).ok);
  ASSERT_TRUE(chunk({{"data", "QUJD"}}).ok);
  EXPECT_EQ(install().body, "size mismatch");
  // A file changed behind the counts.
  std::ofstream(folder() / "a.deb", std::ios::app) << "x";
  EXPECT_EQ(install().body, "incomplete download");
  EXPECT_EQ(exits_, 0);
}

TEST_F(UpdaterFlow, FailedStartKeepsRunning) {
  // ".exe" goes through "cmd", which this system does not have.
  ASSERT_TRUE(begin({{"filename", "s.exe"}, {"total", nullptr}}).ok);
  ASSERT_TRUE(chunk({{"data", "QUJD"}}).ok);
  const std::string old_path = getenv("PATH");
  setenv("PATH", root_.c_str(), 1);
  Answer a = install();
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.body.rfind("Failed to start installer: ", 0), 0u) << a.body;
  EXPECT_GT(a.body.size(), std::string("Failed to start installer: ").size());
  EXPECT_EQ(exits_, 0);
}

TEST_F(UpdaterFlow, RejectedNamesCreateNothing) {
  struct Case {
    json args;
    std::string expect;
  } cases[] = {
      {{{"filename", "setup.zip"}}, "unsupported installer kind"},
      {{{"filename", "..."}}, "bad installer name"},
      {json::object(),
       "invalid args `filename` for command `orvex_update_begin`: command orvex_update_begin missing required key "
       "filename"},
      {{{"filename", "a.exe"}, {"total", -1}},
       "invalid args `total` for command `orvex_update_begin`: invalid value: integer `-1`, expected u64"},
      {{{"filename", "a.exe"}, {"total", 12.5}},
       "invalid args `total` for command `orvex_update_begin`: invalid type: floating point `12.5`, expected u64"},
      {{{"filename", "a.exe"}, {"total", 5.0}},
       "invalid args `total` for command `orvex_update_begin`: invalid type: floating point `5.0`, expected u64"},
      {{{"filename", "a.exe"}, {"total", "5"}},
       "invalid args `total` for command `orvex_update_begin`: invalid type: string \"5\", expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Answer got = begin(c.args);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.body, c.expect);
    EXPECT_FALSE(fs::exists(root_ / "tmp"));
  }
  Answer bytes = call_once("orvex_update_chunk", std::vector<uint8_t>{1, 2},
                           [&](ovp::Invoke& c) { update_chunk(c, slot_, hooks_); });
  EXPECT_EQ(bytes.body, "command orvex_update_chunk expected a value for key data but the IPC call used a bytes payload");
  Answer unmanaged = call_once("orvex_update_begin", json{{"filename", "a.exe"}},
                               [&](ovp::Invoke& c) { update_begin(c, nullptr, hooks_); });
  EXPECT_EQ(unmanaged.body,
            "state not managed for field `slot` on command `orvex_update_begin`. You must call `.manage()` before "
            "using this command");
}

TEST_F(UpdaterFlow, SecondBeginStartsAfresh) {
  Answer first = begin({{"filename", "a.deb"}, {"total", 3}});
  ASSERT_TRUE(first.ok) << first.body;
  ASSERT_TRUE(chunk({{"data", "QUJD"}}).ok);
  ASSERT_TRUE(begin({{"filename", "a.deb"}}).ok);
  EXPECT_EQ(read_file(folder() / "a.deb"), "");
  EXPECT_EQ(chunk({{"data", "QUI="}}).body, "2");
  EXPECT_EQ(events_.back(), R"({"received":2,"total":0,"percent":-1})");
}

TEST_F(UpdaterFlow, PoisonedStateRefusesEveryCommand) {
  slot_->poison_for_testing();
  EXPECT_EQ(begin({{"filename", "a.deb"}}).body, "state poisoned");
  EXPECT_TRUE(fs::exists(folder() / "a.deb"));  // created before the lock is taken
  EXPECT_EQ(chunk({{"data", "QU*D"}}).body, "bad base64");
  EXPECT_EQ(chunk({{"data", "QUJD"}}).body, "state poisoned");
  EXPECT_EQ(install().body, "state poisoned");
  EXPECT_TRUE(events_.empty());
}

TEST_F(UpdaterFlow, FolderOthersCouldChangeIsRefused) {
  fs::create_directories(root_ / "tmp");
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  struct Case {
    std::function<void()> plant;
    std::string expect;
  } cases[] = {
      {[&] { fs::create_directory_symlink(elsewhere, folder()); }, "orvex-update: Too many levels of symbolic links"},
      {[&] { std::ofstream(folder()) << "x"; }, "orvex-update: is not a directory"},
      {[&] {
         fs::create_directory(folder());
         chmod(folder().c_str(), 0777);
       },
       "orvex-update: is writable by other users"},
      {[&] {
         fs::create_directory(folder());
         chmod(folder().c_str(), 0720);
       },
       "orvex-update: is writable by other users"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.expect);
    fs::remove_all(folder());
    c.plant();
    Answer got = begin({{"filename", "a.deb"}});
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.body, c.expect);
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
  fs::remove_all(folder());
  EXPECT_TRUE(begin({{"filename", "a.deb"}}).ok);
}

TEST_F(UpdaterFlow, FolderOfAnotherUserIsRefused) {
  if (const std::string why = ovtest::why_no_other_owner(); !why.empty()) GTEST_SKIP() << why;
  fs::create_directories(folder());
  chmod(folder().c_str(), 0700);
  ASSERT_EQ(chown(folder().c_str(), 65534, static_cast<gid_t>(-1)), 0);
  Answer got = begin({{"filename", "a.deb"}});
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.body, "orvex-update: not owned by the current user");
  EXPECT_TRUE(fs::is_empty(folder()));
}

TEST_F(UpdaterFlow, PlantedFileLinkIsNotFollowed) {
  ASSERT_TRUE(begin({{"filename", "a.deb"}}).ok);
  const fs::path victim = root_ / "victim";
  std::ofstream(victim) << "keep";
  fs::remove(folder() / "a.deb");
  fs::create_symlink(victim, folder() / "a.deb");
  EXPECT_FALSE(chunk({{"data", "QUJD"}}).ok);
  EXPECT_FALSE(begin({{"filename", "a.deb"}}).ok);
  EXPECT_EQ(read_file(victim), "keep");
}

}  // namespace
}  // namespace orvex
