// Loaded with LD_PRELOAD into the command under test: removes a file whose
// name ends in "vanishing" just before the command opens it, as if another
// program deleted it between the status check and the open.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

namespace {

using OpenFunction = int (*)(const char*, int, ...);

int OpenAfterRemoving(const char* symbol, const char* path, int flags, mode_t mode) {
  const std::size_t length = std::strlen(path);
  constexpr const char kSuffix[] = "vanishing";
  constexpr std::size_t kSuffixLength = sizeof kSuffix - 1;
  if (length >= kSuffixLength && std::strcmp(path + length - kSuffixLength, kSuffix) == 0) {
    unlink(path);
  }
  auto real = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, symbol));
  return real(path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(arguments, mode_t) : 0;
  va_end(arguments);
  return OpenAfterRemoving("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(arguments, mode_t) : 0;
  va_end(arguments);
  return OpenAfterRemoving("open64", path, flags, mode);
}
