// Loaded with LD_PRELOAD into quivo: the process that loads it can start no
// thread, as when the system has none to give, while the processes it forks
// can. quivo needs none for its box.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

const pid_t owner = getpid();

// The box's program, which quivo starts, runs as usual.
[[gnu::constructor]] void ForgetPreload() {
  unsetenv("LD_PRELOAD");
}

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
  if (getpid() == owner) return EAGAIN;
  auto real = reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
  return real(thread, attributes, start, argument);
}
