// File: updater.cc
// The installer updater: a download into a private folder under the user's
// own temporary folder, appended piece by piece, then started.
#include "src/commands/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/os/private_dir.h"
#include "platform/os/threads.h"
#include "platform/text/unicode.h"
#include "src/common/command_args.h"
#include "src/common/fatal.h"

namespace orvex {
namespace {

std::string system_error_text(int err) { return std::strerror(err); }

std::string state_not_managed(const std::string& command) {
  return "state not managed for field `slot` on command `" + command +
         "`. You must call `.manage()` before using this command";
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_name_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// 0..63 for the alphabet, SKIP for the four blanks, END for "=", BAD else.
constexpr uint8_t SKIP = 0xFE;
constexpr uint8_t END = 0xFD;
constexpr uint8_t BAD = 0xFF;

constexpr std::array<uint8_t, 256> make_base64_table() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = BAD;
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = static_cast<uint8_t>(i);
    t['a' + i] = static_cast<uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<uint8_t>(52 + i);
  t['+'] = 62;
  t['/'] = 63;
  t['\t'] = SKIP;
  t['\n'] = SKIP;
  t['\r'] = SKIP;
  t[' '] = SKIP;
  t['='] = END;
  return t;
}
constexpr std::array<uint8_t, 256> BASE64_TABLE = make_base64_table();

// The four characters of a group, each pre-shifted to its bits of the three
// output bytes in memory order; any non-alphabet byte sets bit 24.
constexpr uint32_t NOT_ALPHABET = 0x01FFFFFFu;
template <int Pos>
constexpr std::array<uint32_t, 256> make_group_table() {
  static_assert(std::endian::native == std::endian::little, "group tables assume little endian");
  std::array<uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const uint32_t v = BASE64_TABLE[c];
    if (v >= 64) {
      t[c] = NOT_ALPHABET;
    } else if (Pos == 0) {
      t[c] = v << 2;
    } else if (Pos == 1) {
      t[c] = (v >> 4) | ((v & 0x0F) << 12);
    } else if (Pos == 2) {
      t[c] = ((v >> 2) << 8) | ((v & 0x03) << 22);
    } else {
      t[c] = v << 16;
    }
  }
  return t;
}
constexpr auto BASE64_D0 = make_group_table<0>();
constexpr auto BASE64_D1 = make_group_table<1>();
constexpr auto BASE64_D2 = make_group_table<2>();
constexpr auto BASE64_D3 = make_group_table<3>();

// The page sees received, total, percent in this order.
nlohmann::ordered_json progress_payload(const UpdateProgress& progress) {
  nlohmann::ordered_json j;
  j["received"] = progress.received;
  j["total"] = progress.total;
  j["percent"] = progress.percent;
  return j;
}

// Writes all of `data` to `fd`; errno of the first failure.
int write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

// ---- UpdaterState

UpdaterState::Lock::Lock(UpdaterState& state)
    : state_(&state), lock_(state.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}

UpdaterState::Lock::Lock(Lock&& other) noexcept
    : state_(other.state_), lock_(std::move(other.lock_)), exceptions_at_entry_(other.exceptions_at_entry_) {}

UpdaterState::Lock::~Lock() {
  // Leaving the held scope by an exception means the fields may be half
  // written: poison them for every later taker.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) state_->poisoned_ = true;
}

ovp::Result<UpdaterState::Lock> UpdaterState::lock() {
  Lock held(*this);
  if (poisoned_) return ovp::Error{"state poisoned"};
  return ovp::Result<Lock>(std::move(held));
}

UpdaterState::PieceBuffer UpdaterState::piece_buffer() {
  return PieceBuffer{std::unique_lock<std::mutex>(piece_mutex_), piece_};
}

void UpdaterState::poison_for_testing() {
  std::lock_guard<std::mutex> guard(mutex_);
  poisoned_ = true;
}

// ---- Pure parts

std::string update_progress_json(const UpdateProgress& progress) { return progress_payload(progress).dump(); }

ovp::Result<std::string> sanitize_installer_name(std::string_view filename) {
  const size_t slash = filename.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? filename : filename.substr(slash + 1);
  std::string kept;
  for (unsigned char c : last) {
    if (is_name_char(c)) kept.push_back(static_cast<char>(c));
  }
  const size_t first = kept.find_first_not_of('.');
  if (first == std::string::npos) return ovp::Error{"bad installer name"};
  const size_t end = kept.find_last_not_of('.') + 1;
  kept = kept.substr(first, end - first);
  if (kept.size() > MAX_INSTALLER_NAME_BYTES) return ovp::Error{"bad installer name"};
  return kept;
}

std::optional<InstallerKind> installer_kind(std::string_view name) {
  static constexpr std::pair<std::string_view, InstallerKind> KINDS[] = {
      {".exe", InstallerKind::kExe},
      {".msi", InstallerKind::kMsi},
      {".appimage", InstallerKind::kAppImage},
      {".deb", InstallerKind::kDeb},
  };
  const std::string lower = ascii_lower(name);
  for (const auto& [entry, kind] : KINDS) {
    if (ends_with(lower, entry)) return kind;
  }
  return std::nullopt;
}

ovp::Result<std::vector<uint8_t>> decode_base64(std::string_view data) {
  std::vector<uint8_t> out;
  if (auto decoded = decode_base64_into(data, out); !decoded) return decoded.error();
  return out;
}

ovp::Status decode_base64_into(std::string_view data, std::vector<uint8_t>& out) {
  // Sized once: enough for any input, so the buffer never grows.
  out.resize((data.size() / 4) * 3 + 3);
  uint8_t* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const auto* const e = p + data.size();

  // Fast path: whole groups of four alphabet characters, three bytes each
  // (written as four; the reservation's slack takes the extra one). A blank,
  // "=" or a foreign byte drops to the general loop below.
  while (e - p >= 8) {
    const uint32_t v = BASE64_D0[p[0]] | BASE64_D1[p[1]] | BASE64_D2[p[2]] | BASE64_D3[p[3]];
    const uint32_t w = BASE64_D0[p[4]] | BASE64_D1[p[5]] | BASE64_D2[p[6]] | BASE64_D3[p[7]];
    if ((v | w) & 0xFF000000u) break;
    std::memcpy(o, &v, 4);
    std::memcpy(o + 3, &w, 4);
    o += 6;
    p += 8;
  }
  while (e - p >= 4) {
    const uint32_t v = BASE64_D0[p[0]] | BASE64_D1[p[1]] | BASE64_D2[p[2]] | BASE64_D3[p[3]];
    if (v & 0xFF000000u) break;
    std::memcpy(o, &v, 4);
    o += 3;
    p += 4;
  }

  uint32_t bits = 0;
  int count = 0;
  for (; p < e; ++p) {
    const uint8_t v = BASE64_TABLE[*p];
    if (v < 64) {
      bits = (bits << 6) | v;
      count += 6;
      if (count >= 8) {
        count -= 8;
        *o++ = static_cast<uint8_t>(bits >> count);
        bits &= (1u << count) - 1;
      }
    } else if (v == SKIP) {
      continue;
    } else if (v == END) {
      break;
    } else {
      return ovp::Error{"bad base64"};
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return {};
}

int32_t progress_percent(uint64_t received, uint64_t total) {
  if (total == 0) return -1;
  const double p = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
  return static_cast<int32_t>(std::fmin(p, 100.0));
}

ovp::process::Command installer_start_command(const std::string& path) {
  using ovp::process::Stdio;
  ovp::process::Command c;
  c.in = Stdio::kInherit;
  c.out = Stdio::kNull;
  c.err = Stdio::kNull;
  // A name of no known kind goes to the desktop's opener, like a package.
  switch (installer_kind(std::filesystem::path(path).filename().string()).value_or(InstallerKind::kDeb)) {
    case InstallerKind::kExe:
    case InstallerKind::kMsi:
      c.program = "cmd";
      c.args = {"/C", "start", "", path, "/S", "/UPDATE", "/R"};
      break;
    case InstallerKind::kAppImage:
      c.program = path;
      break;
    case InstallerKind::kDeb:
      c.program = "xdg-open";
      c.args = {path};
      break;
  }
  return c;
}

// ---- The download folder and file

ovp::Result<DownloadFolder> prepare_download_folder(const std::string& temp_root) {
  const std::string folder = (std::filesystem::path(temp_root) / UPDATE_FOLDER_NAME).string();
  const std::string name(UPDATE_FOLDER_NAME);
  // The folder must be a real directory that only this user can change,
  // wherever the temporary folder is; the file is then made through it.
  auto opened = ovp::open_private_dir(folder, ovp::WhenMissing::kCreate);
  if (opened) return DownloadFolder{folder, std::move(*opened)};
  const ovp::PrivateDirError& why = opened.error();
  switch (why.kind) {
    case ovp::PrivateDirError::Kind::kCreate:
      if (why.path != folder) return ovp::Error{system_error_text(why.error)};  // the temporary folder itself
      return ovp::Error{name + ": " + system_error_text(why.error)};
    case ovp::PrivateDirError::Kind::kOpen:
      return ovp::Error{name + ": " + system_error_text(why.error)};
    case ovp::PrivateDirError::Kind::kSymlink:
      return ovp::Error{name + ": " + system_error_text(ELOOP)};
    case ovp::PrivateDirError::Kind::kNotDirectory:
      return ovp::Error{name + ": is not a directory"};
    case ovp::PrivateDirError::Kind::kOtherOwner:
      return ovp::Error{name + ": not owned by the current user"};
    case ovp::PrivateDirError::Kind::kWritableByOthers:
      return ovp::Error{name + ": is writable by other users"};
  }
  return ovp::Error{name + ": " + system_error_text(EACCES)};
}

ovp::Result<std::string> begin_download(UpdaterState& state, std::string_view filename, uint64_t total,
                                        const std::string& temp_root) {
  auto name = sanitize_installer_name(filename);
  if (!name) return name.error();
  if (!installer_kind(*name)) return ovp::Error{"unsupported installer kind"};
  auto folder = prepare_download_folder(temp_root);
  if (!folder) return folder.error();
  const std::string path = (std::filesystem::path(folder->path) / *name).string();
  const int fd = ::openat(folder->fd.get(), name->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return ovp::Error{system_error_text(errno)};
  ::close(fd);

  {
    // A new download does not keep the last one's piece memory.
    auto piece = state.piece_buffer();
    std::vector<uint8_t>().swap(piece.bytes);
  }
  auto held = state.lock();
  if (!held) return held.error();
  (*held)->path = path;
  (*held)->total = total;
  (*held)->received = 0;
  return path;
}

ovp::Result<uint64_t> append_piece(UpdaterState& state, std::string_view data, UpdateProgress& progress) {
  auto piece = state.piece_buffer();
  const std::vector<uint8_t>& bytes = piece.bytes;
  if (auto decoded = decode_base64_into(data, piece.bytes); !decoded) return decoded.error();
  auto held = state.lock();
  if (!held) return held.error();
  auto& fields = **held;
  if (!fields.path) return ovp::Error{"no download in progress"};
  // One open, one write and one close per piece, all under the lock.
  const int fd = ::open(fields.path->c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return ovp::Error{system_error_text(errno)};
  const int err = write_all(fd, bytes.data(), bytes.size());
  ::close(fd);
  if (err != 0) return ovp::Error{system_error_text(err)};
  fields.received += bytes.size();
  progress = UpdateProgress{fields.received, fields.total, progress_percent(fields.received, fields.total)};
  return fields.received;
}

ovp::Result<std::string> start_installer(UpdaterState& state) {
  UpdaterState::Fields copy;
  {
    auto held = state.lock();
    if (!held) return held.error();
    copy = **held;
  }
  if (!copy.path) return ovp::Error{"no download in progress"};
  const std::string& path = *copy.path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_size == 0 || static_cast<uint64_t>(st.st_size) != copy.received) {
    return ovp::Error{"incomplete download"};
  }
  if (copy.total != 0 && copy.total != copy.received) return ovp::Error{"size mismatch"};

  const ovp::process::Command command = installer_start_command(path);
  if (command.program == path) {
    // Written without execute permission; the file is started itself.
    if (::chmod(path.c_str(), 0700) != 0) {
      return ovp::Error{"Failed to start installer: " + system_error_text(errno)};
    }
  }
  if (auto started = ovp::process::spawn(command); !started) {
    return ovp::Error{"Failed to start installer: " + started.error().message};
  }
  return path;
}

// ---- Events and exit

ovp::Status emit_update_progress(ovp::App& app, const UpdateProgress& progress) {
  return app.emit(std::string(UPDATE_PROGRESS_EVENT), progress_payload(progress));
}

void exit_after_installer(ovp::App app) {
  std::this_thread::sleep_for(std::chrono::milliseconds(INSTALLER_EXIT_DELAY_MS));
  // The process ends on the main thread alone: the quit is posted to the
  // loop and main returns its code. When the loop is already gone, main is on
  // its way out with 0 (only the last window's close or this request ends the
  // loop); exiting here as well would run the exit handlers and static
  // destructors on two threads at once.
  (void)app.exit(0);
}

// ---- The commands

void update_begin(ovp::Invoke& call, const std::shared_ptr<UpdaterState>& slot, const UpdaterHooks& hooks) {
  if (!slot) return reply_error(call, state_not_managed(call.command));
  auto filename = required_string(call, "filename");
  if (!filename) return reply_error(call, filename.error().message);
  auto total = optional_u64(call, "total");
  if (!total) return reply_error(call, total.error().message);
  auto path = begin_download(*slot, *filename, total->value_or(0), hooks.temp_root);
  if (!path) return reply_error(call, path.error().message);
  reply_ok(call, ovp::unicode::to_valid_utf8(*path));
}

void update_chunk(ovp::Invoke& call, const std::shared_ptr<UpdaterState>& slot, const UpdaterHooks& hooks) {
  if (!slot) return reply_error(call, state_not_managed(call.command));
  auto data = required_string_view(call, "data");
  if (!data) return reply_error(call, data.error().message);
  UpdateProgress progress;
  auto received = append_piece(*slot, *data, progress);
  if (!received) return reply_error(call, received.error().message);
  if (hooks.progress) hooks.progress(progress);  // after the lock is released
  reply_ok(call, *received);
}

void update_install(ovp::Invoke& call, const std::shared_ptr<UpdaterState>& slot, const UpdaterHooks& hooks) {
  if (!slot) return reply_error(call, state_not_managed(call.command));
  auto path = start_installer(*slot);
  if (!path) return reply_error(call, path.error().message);
  if (hooks.after_install_started) hooks.after_install_started();
  reply_ok(call, ovp::unicode::to_valid_utf8(*path));
}

namespace {

std::shared_ptr<UpdaterState> managed_state(const ovp::Invoke& call) {
  return call.app ? call.app->try_state<UpdaterState>() : nullptr;
}

UpdaterHooks app_hooks(ovp::Invoke& call) {
  UpdaterHooks hooks;
  hooks.temp_root = ovp::user_temp_dir().string();
  if (call.app) {
    ovp::App app = *call.app;
    hooks.progress = [app](const UpdateProgress& p) mutable { (void)emit_update_progress(app, p); };
    hooks.after_install_started = [app] {
      // A thread that cannot be started is an unexpected fault.
      if (!ovp::spawn_detached_thread([app]() mutable { exit_after_installer(app); })) fatal("failed to spawn thread");
    };
  }
  return hooks;
}

}  // namespace

void update_begin(ovp::Invoke& call) { update_begin(call, managed_state(call), app_hooks(call)); }
void update_chunk(ovp::Invoke& call) { update_chunk(call, managed_state(call), app_hooks(call)); }
void update_install(ovp::Invoke& call) { update_install(call, managed_state(call), app_hooks(call)); }

}  // namespace orvex
