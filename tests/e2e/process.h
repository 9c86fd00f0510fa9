// Runs a built binary as a child process and collects what it did.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace quivo::testing {

// Wall-time limits catch hangs, not slowness: a sanitized build runs several
// times slower, so its limits stretch.
#ifdef QUIVO_SANITIZED
inline constexpr int kSlowdown = 4;
#else
inline constexpr int kSlowdown = 1;
#endif

struct RunSpec {
  std::vector<std::string> argv;         // argv[0] is the program to run
  std::string path;                      // the program, when argv[0] is not it
  std::vector<std::string> environment;  // NAME=value entries added to ours
  std::vector<std::string> unset;        // names removed from ours
  bool newSession = false;               // no controlling terminal
  // logind's state hidden behind an empty folder (a mount namespace), so
  // that a run without display and terminal asks in nobody's session; a
  // run that cannot hide it ends with kCannotHideLogind.
  bool withoutLogind = false;
  bool closeStdout = false;
  bool closeStderr = false;
  long addressSpaceLimit = 0;  // bytes; 0: no limit
  std::chrono::milliseconds killAfter{30000};
};

inline constexpr int kCannotHideLogind = 77;

struct RunResult {
  int exitCode = -1;  // -1 when the child was killed by a signal
  int signal = 0;
  std::string out;
  std::string err;
  std::chrono::milliseconds elapsed{0};
};

RunResult RunProcess(const RunSpec& spec);

// A run with `withoutLogind` that could not hide it; the line says why.
inline bool LogindStayedVisible(const RunResult& r) {
  return r.exitCode == kCannotHideLogind && r.err.starts_with("cannot hide logind: ");
}

// A copy of quivo moved away from the build's box programs still finds those
// an installation put where this build installs them. A test of what such a
// copy does without any is skipped while one is there, with this line; ""
// when there is none.
std::string InstalledBoxPrograms();

}  // namespace quivo::testing
