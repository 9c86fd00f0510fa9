/*
 * Closes owned descriptors, and repeats read and write until the whole size has moved or a call
 * fails.
 */
#include "posix/fd.h"

#include <unistd.h>

#include <cerrno>

namespace quivo::posix {

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

bool WriteFully(int fd, const void* data, std::size_t size) {
  const char* rest = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, rest, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    rest += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool ReadFully(int fd, void* data, std::size_t size) {
  char* rest = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = read(fd, rest, size);
    if (got < 0 && errno == EINTR) continue;
    // 0 is the end of the input; bytes read so far stay in the buffer, but the caller isn't told
    // how many.
    if (got <= 0) return false;
    rest += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace quivo::posix
