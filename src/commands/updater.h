// File: updater.h
// The installer updater: the one download in progress (UpdaterState), the
// page's three update commands, and the pieces they are made of (name check,
// base64 decoding, progress, the start command per installer kind).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/os/private_dir.h"
#include "platform/os/process.h"
#include "platform/shell/shell.h"

namespace orvex {

inline constexpr size_t MAX_INSTALLER_NAME_BYTES = 128;
inline constexpr int INSTALLER_EXIT_DELAY_MS = 900;
inline constexpr std::string_view UPDATE_FOLDER_NAME = "orvex-update";
inline constexpr std::string_view UPDATE_PROGRESS_EVENT = "orvex://update-progress";

// The download in progress, behind a lock that reports poisoning: a fault
// while the lock is held marks the state poisoned, and every later lock()
// fails with "state poisoned".
class UpdaterState {
 public:
  struct Fields {
    std::optional<std::string> path;  // absent: no download in progress
    uint64_t total = 0;               // announced size; 0 when none was given
    uint64_t received = 0;            // bytes appended so far
  };

  // Exclusive access to the fields; poisons the state when the scope is
  // left by an exception.
  class Lock {
   public:
    Fields& operator*() { return state_->fields_; }
    Fields* operator->() { return &state_->fields_; }
    Lock(Lock&& other) noexcept;
    Lock& operator=(Lock&&) = delete;
    ~Lock();

   private:
    friend class UpdaterState;
    explicit Lock(UpdaterState& state);
    UpdaterState* state_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  // The fields, or "state poisoned".
  ovp::Result<Lock> lock();

  // The buffer that pieces are decoded into, kept from piece to piece so
  // that no piece faults in fresh memory; it holds one piece at most. Apart
  // from the fields: a piece is decoded before the state is looked at.
  struct PieceBuffer {
    std::unique_lock<std::mutex> lock;
    std::vector<uint8_t>& bytes;
  };
  PieceBuffer piece_buffer();

  void poison_for_testing();

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  Fields fields_;
  std::mutex piece_mutex_;
  std::vector<uint8_t> piece_;
};

struct UpdateProgress {
  uint64_t received = 0;
  uint64_t total = 0;
  int32_t percent = -1;
};

// Compact JSON with the keys "received", "total", "percent" in that order.
std::string update_progress_json(const UpdateProgress& progress);

// The accepted file name, or "bad installer name".
ovp::Result<std::string> sanitize_installer_name(std::string_view filename);

enum class InstallerKind { kExe, kMsi, kAppImage, kDeb };
// The first kind whose entry the ASCII lower-cased name ends with.
std::optional<InstallerKind> installer_kind(std::string_view name);

// Standard base64 as the page sends it; "bad base64" on a foreign character.
ovp::Result<std::vector<uint8_t>> decode_base64(std::string_view data);
// The same into `out`, which holds the bytes after success and keeps its
// capacity from call to call.
ovp::Status decode_base64_into(std::string_view data, std::vector<uint8_t>& out);

// received / total as a rounded percent capped at 100; -1 when total is 0.
int32_t progress_percent(uint64_t received, uint64_t total);

// How a downloaded file at `path` is started (standard output and error to
// the null device, standard input inherited).
ovp::process::Command installer_start_command(const std::string& path);

// The download folder, open (O_PATH) as it was checked, for the file to be
// made through it.
struct DownloadFolder {
  std::string path;
  ovp::UniqueFd fd;
};
// The download folder under `temp_root`, created owner-only when missing;
// fails with a system-style text for a folder that another user could change.
ovp::Result<DownloadFolder> prepare_download_folder(const std::string& temp_root);

// The three steps without the command reading. `temp_root` is the user's own
// temporary folder (ovp::user_temp_dir) in the program.
ovp::Result<std::string> begin_download(UpdaterState& state, std::string_view filename, uint64_t total,
                                        const std::string& temp_root);
// Appends one piece; on success `progress` holds the counts after it.
ovp::Result<uint64_t> append_piece(UpdaterState& state, std::string_view data, UpdateProgress& progress);
// Checks the download and starts its installer without waiting; the path.
ovp::Result<std::string> start_installer(UpdaterState& state);

// Raises "orvex://update-progress" in every webview and for the app's own
// listeners; the window shell's error when it cannot.
ovp::Status emit_update_progress(ovp::App& app, const UpdateProgress& progress);

// The exit thread's body: sleeps INSTALLER_EXIT_DELAY_MS, then asks the loop
// to end with 0 and returns; when the loop is already gone, main is already
// ending the process with 0, so it only returns.
void exit_after_installer(ovp::App app);

// The page commands. `slot` is the managed state (null when not managed).
// The sinks stand for the application: progress events and the exit thread.
struct UpdaterHooks {
  std::string temp_root;
  std::function<void(const UpdateProgress&)> progress;
  std::function<void()> after_install_started;
};
void update_begin(ovp::Invoke& call, const std::shared_ptr<UpdaterState>& slot, const UpdaterHooks& hooks);
void update_chunk(ovp::Invoke& call, const std::shared_ptr<UpdaterState>& slot, const UpdaterHooks& hooks);
void update_install(ovp::Invoke& call, const std::shared_ptr<UpdaterState>& slot, const UpdaterHooks& hooks);

// The same commands wired to the call's application (dispatcher arms).
void update_begin(ovp::Invoke& call);
void update_chunk(ovp::Invoke& call);
void update_install(ovp::Invoke& call);

}  // namespace orvex
