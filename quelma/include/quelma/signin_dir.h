// File: signin_dir.h
// The sign-in directory shared by the maker's applications of one user, the
// device lock ("device.lock") and the sign-out stamp ("signed-out-at").
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/os/private_dir.h"

namespace quelma {

inline constexpr std::chrono::milliseconds LOCK_STALE_AFTER{20000};
inline constexpr std::chrono::milliseconds LOCK_POLL_INTERVAL{40};
inline constexpr std::chrono::milliseconds LOCK_WAIT{3000};
// A stamp file longer than this reads as unreadable: a stamp is a few bytes.
inline constexpr size_t STAMP_MAX_BYTES = 4096;

// Reads ORVEX_SIGNIN_DIR, XDG_RUNTIME_DIR and HOME afresh; creates nothing.
std::filesystem::path signin_dir();

// Low 32 bits of FNV-1a-64 over the UTF-8 bytes of HOME (nothing: no bytes).
uint32_t home_hash(std::optional<std::string_view> home_utf8);

struct LockError {
  enum class Kind { kBusy, kIo };
  Kind kind;
  std::string text;  // kIo: the system's description (callers drop it)
};

// Proof of holding the device lock; releases it when given up. Move-only.
// It keeps the checked directory open and the identity of the file it
// created, so the release reaches that directory and that file only.
class DeviceLock {
 public:
  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock();

  const std::filesystem::path& path() const { return path_; }
  bool held() const { return held_; }

 private:
  friend std::variant<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                                 std::chrono::milliseconds wait);
  friend void release_device_lock(DeviceLock& lock);
  // `created`: the lock file's status right after it was written.
  DeviceLock(std::filesystem::path path, ovp::UniqueFd dir, const struct stat& created);

  std::filesystem::path path_;
  bool held_ = false;
  ovp::UniqueFd dir_;  // the sign-in directory as checked (O_PATH)
  // The lock file this holder created. A file deleted by a stale taker can
  // leave its inode number to the taker's new file; its change time differs.
  dev_t device_ = 0;
  ino_t inode_ = 0;
  timespec changed_{};
};

// Takes the lock, waiting up to `wait`; creates the directory (0700) when
// missing. An existing directory is used only when it is no symbolic link,
// is owned by the effective user and is writable by neither group nor
// others; otherwise kIo, and one log line says why (quelma/log.h).
std::variant<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                        std::chrono::milliseconds wait);

// When held, deletes the lock file through the directory that was checked,
// and only while the file there is still the one this holder created: a
// lock another application took over as stale is left alone. A failure is
// ignored; then not held.
void release_device_lock(DeviceLock& lock);

// The stamp in "signed-out-at", 0 on any failure: a missing file, one longer
// than STAMP_MAX_BYTES, or a directory refused as acquire_device_lock does.
int64_t read_signed_out_at(const std::filesystem::path& dir);

// The stamp file's content read as a stamp: valid UTF-8, White_Space trimmed,
// an optional sign and decimal digits within 64 bits; else 0.
int64_t parse_signed_out_at(std::string_view content);

// Raises the stamp by the stamp rule; reports nothing. Writes nothing into
// a directory refused as acquire_device_lock does.
void raise_signed_out_at(const std::filesystem::path& dir);

// Milliseconds since the Unix epoch; 0 at or before it.
int64_t now_ms();

}  // namespace quelma
