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

int64_t read_signed_out_at(const std::filesystem::path& dir) {
  const std::filesystem::path path = dir / "signed-out-at";
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a planted FIFO must not block
  if (fd < 0) return 0;
  std::string content;
  char buffer[256];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return 0;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return parse_signed_out_at(content);
}

void raise_signed_out_at(const std::filesystem::path& dir) {
  (void)internal::create_directories_private(dir);
  const int64_t now = now_ms();
  const int64_t previous = read_signed_out_at(dir);
  const auto next = static_cast<int64_t>(static_cast<uint64_t>(previous) + 1);
  const int64_t stamp = next <= now ? now : next;

  const std::filesystem::path path = dir / "signed-out-at";
  // Never written through a symbolic link: the folder may be shared.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return;
  internal::write_all(fd, std::to_string(stamp) + "\n");
  ::close(fd);
}

}  // namespace quelma
