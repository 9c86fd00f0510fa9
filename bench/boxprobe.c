/*
 * Measures one run of a message-box command on an X display.
 *
 *   boxprobe [--key KEYSYM] [--settle MS] -- COMMAND [ARGS...]
 *     prints: map_ms press_exit_ms pss_kb uss_kb hwm_kb cpu_ms exit_code
 *   boxprobe --console -- COMMAND [ARGS...]
 *     prints: run_ms hwm_kb cpu_ms exit_code
 *
 * Time to window runs from just before the fork to the MapNotify of the
 * command's first top-level window, seen through SubstructureNotify on the
 * root window (no polling). After a settle time the memory of the command
 * and all its descendants is read and summed: the proportional set size
 * (Pss, each shared page divided among the processes that map it, so a page
 * two of them share counts once in the sum), the unique set size
 * (Private_Clean + Private_Dirty, the pages no other process maps), both from
 * /proc/PID/smaps_rollup, and the peak RSS (VmHWM, which counts a shared page
 * in every process). Then the window gets the input focus, a real key event
 * goes in through XTEST, and press to exit runs from that event to the
 * process's end. The CPU time is the command's and that of the children it
 * reaped.
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double NowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static pid_t Launch(char** argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execvp(argv[0], argv);
    _exit(127);
  }
  return pid;
}

typedef struct {
  long pss, uss, hwm; /* kB */
} Memory;

/* Adds the value (kB) of every line of /proc/PID/FILE that starts with one
   of the names to *sum. */
static void AddFields(pid_t pid, const char* file, const char* const* names, int count,
                      long* sum) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/%s", (int)pid, file);
  FILE* f = fopen(path, "r");
  if (f == NULL) return;
  while (fgets(line, sizeof line, f) != NULL) {
    for (int i = 0; i < count; ++i) {
      const size_t length = strlen(names[i]);
      if (strncmp(line, names[i], length) == 0) *sum += strtol(line + length, NULL, 10);
    }
  }
  fclose(f);
}

static void AddMemory(pid_t pid, Memory* memory) {
  static const char* const kPss[] = {"Pss:"};
  static const char* const kUss[] = {"Private_Clean:", "Private_Dirty:"};
  static const char* const kHwm[] = {"VmHWM:"};
  AddFields(pid, "smaps_rollup", kPss, 1, &memory->pss);
  AddFields(pid, "smaps_rollup", kUss, 2, &memory->uss);
  AddFields(pid, "status", kHwm, 1, &memory->hwm);
}

static pid_t ParentOf(pid_t pid) {
  char path[64], text[512];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE* f = fopen(path, "r");
  if (f == NULL) return -1;
  const size_t length = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[length] = '\0';
  /* The command name may hold spaces and parentheses: the fields go on
     after the last ')'. */
  const char* close = strrchr(text, ')');
  int parent = -1;
  if (close == NULL || sscanf(close + 1, " %*c %d", &parent) != 1) return -1;
  return (pid_t)parent;
}

/* The memory of the command and every process under it, summed: a tool that
   shows its box in a child of its own pays for both. */
static Memory TreeMemory(pid_t root) {
  enum { kMax = 64 };
  pid_t tree[kMax] = {root};
  int count = 1;
  for (int grew = 1; grew && count < kMax;) {
    grew = 0;
    DIR* proc = opendir("/proc");
    if (proc == NULL) break;
    for (struct dirent* entry; (entry = readdir(proc)) != NULL && count < kMax;) {
      const pid_t pid = (pid_t)strtol(entry->d_name, NULL, 10);
      if (pid <= 0) continue;
      int known = 0, under = 0;
      const pid_t parent = ParentOf(pid);
      for (int i = 0; i < count; ++i) {
        known |= tree[i] == pid;
        under |= tree[i] == parent;
      }
      if (!known && under) {
        tree[count++] = pid;
        grew = 1;
      }
    }
    closedir(proc);
  }
  Memory total = {0, 0, 0};
  for (int i = 0; i < count; ++i) AddMemory(tree[i], &total);
  return total;
}

static double CpuMs(const struct rusage* ru) {
  return ru->ru_utime.tv_sec * 1e3 + ru->ru_utime.tv_usec / 1e3 + ru->ru_stime.tv_sec * 1e3 +
         ru->ru_stime.tv_usec / 1e3;
}

/* The child's peak RSS when it ends: wait4 reports it in kB. */
static int Reap(pid_t pid, struct rusage* ru) {
  int status = 0;
  while (wait4(pid, &status, 0, ru) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int main(int argc, char** argv) {
  const char* keyName = "Return";
  int settleMs = 500, console = 0, i = 1;
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    if (strcmp(argv[i], "--key") == 0 && i + 1 < argc)
      keyName = argv[++i];
    else if (strcmp(argv[i], "--settle") == 0 && i + 1 < argc)
      settleMs = atoi(argv[++i]);
    else if (strcmp(argv[i], "--console") == 0)
      console = 1;
  }
  if (i + 1 >= argc) {
    fprintf(stderr, "usage: boxprobe [--console] [--key KEYSYM] [--settle MS] -- COMMAND...\n");
    return 2;
  }
  char** command = argv + i + 1;
  struct rusage ru;

  if (console) {
    const double start = NowMs();
    const pid_t pid = Launch(command);
    /* Some tools show a box where others print an error: end them. A pidfd
       becomes readable when the process ends, with no polling delay. */
    struct pollfd ended = {(int)syscall(SYS_pidfd_open, pid, 0), POLLIN, 0};
    if (ended.fd >= 0 && poll(&ended, 1, 5000) == 0) {
      kill(pid, SIGKILL);
      Reap(pid, &ru);
      printf("-1 -1 -1 -1\n");
      return 1;
    }
    const int code = Reap(pid, &ru);
    printf("%.2f %ld %.2f %d\n", NowMs() - start, ru.ru_maxrss, CpuMs(&ru), code);
    return 0;
  }

  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "boxprobe: cannot open the display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const double start = NowMs();
  const pid_t pid = Launch(command);
  Window window = 0;
  double mapped = -1;
  struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
  while (window == 0 && NowMs() - start < 15000) {
    if (XPending(display) == 0) {
      poll(&connection, 1, 100);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && event.xmap.event == root && !event.xmap.override_redirect) {
      mapped = NowMs() - start;
      window = event.xmap.window;
    }
  }
  if (window == 0) {
    kill(pid, SIGKILL);
    Reap(pid, &ru);
    printf("-1 -1 -1 -1 -1 -1 -1\n");
    return 1;
  }

  usleep((useconds_t)settleMs * 1000);
  const Memory memory = TreeMemory(pid);
  XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
  usleep(50 * 1000);
  const KeyCode key = XKeysymToKeycode(display, XStringToKeysym(keyName));
  const double pressed = NowMs();
  XTestFakeKeyEvent(display, key, True, CurrentTime);
  XTestFakeKeyEvent(display, key, False, CurrentTime);
  XFlush(display);
  const int code = Reap(pid, &ru);
  const double exited = NowMs();
  printf("%.2f %.2f %ld %ld %ld %.2f %d\n", mapped, exited - pressed, memory.pss, memory.uss,
         memory.hwm, CpuMs(&ru), code);
  XCloseDisplay(display);
  return 0;
}
