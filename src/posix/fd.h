// Descriptors and whole reads and writes, for everything on Linux that talks
// to a pipe or a terminal: the services, the launcher, the boxes and their
// programs.
#pragma once

#include <cstddef>
#include <utility>

namespace quivo::posix {

// Owns one descriptor and closes it once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Every byte, across interrupted and partial writes; false when the other
// end is gone, or a non-blocking descriptor has no room now. Async-signal-safe.
bool WriteFully(int fd, const void* data, std::size_t size);

// Exactly `size` bytes; false at the end of the input or on an error.
bool ReadFully(int fd, void* data, std::size_t size);

}  // namespace quivo::posix
