// File: signin_dir_stamp.cc
// The sign-out stamp "signed-out-at": a decimal millisecond count that only
// rises, read by every application to notice a sign-out elsewhere.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "decimal_int64.h"
#include "platform/text/unicode.h"
#include "quelma/signin_dir.h"
#include "signin_dir_internal.h"

namespace quelma {

int64_t parse_signed_out_at(std::string_view content) {
  if (!ovp::unicode::is_valid_utf8(content)) return 0;
  std::string_view text = ovp::unicode::trim_white_space(content);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  return internal::decimal_int64(negative, text).value_or(0);
}

namespace {

constexpr char kStampName[] = "signed-out-at";

// The stamp file in the opened directory, read as a stamp. It is read
// through a link, but never past STAMP_MAX_BYTES: a link to /dev/zero, a
// huge file or a FIFO fed without end must cost no more than a real stamp.
int64_t read_stamp_at(int dir_fd) {
  const int fd = ::openat(dir_fd, kStampName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a planted FIFO must not block
  if (fd < 0) return 0;
  char buffer[STAMP_MAX_BYTES + 1];
  size_t size = 0;
  while (size < sizeof buffer) {
    const ssize_t n = ::read(fd, buffer + size, sizeof buffer - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return 0;
    }
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  ::close(fd);
  if (size > STAMP_MAX_BYTES) return 0;
  return parse_signed_out_at(std::string_view(buffer, size));
}

}  // namespace

int64_t read_signed_out_at(const std::filesystem::path& dir) {
  auto opened = internal::open_signin_dir(dir, internal::WhenMissing::kLeave);
  const auto* dir_fd = std::get_if<ovp::UniqueFd>(&opened);
  return dir_fd != nullptr ? read_stamp_at(dir_fd->get()) : 0;
}

void raise_signed_out_at(const std::filesystem::path& dir) {
  auto opened = internal::open_signin_dir(dir, internal::WhenMissing::kCreate);
  const auto* dir_fd = std::get_if<ovp::UniqueFd>(&opened);
  if (dir_fd == nullptr) return;
  const int64_t now = now_ms();
  const int64_t previous = read_stamp_at(dir_fd->get());
  const auto next = static_cast<int64_t>(static_cast<uint64_t>(previous) + 1);
  const int64_t stamp = next <= now ? now : next;

  // Never written through a symbolic link, wherever it may point.
  const int fd = ::openat(dir_fd->get(), kStampName,
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return;
  internal::write_all(fd, std::to_string(stamp) + "\n");
  ::close(fd);
}

}  // namespace quelma
