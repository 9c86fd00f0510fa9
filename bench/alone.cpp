// Starts a box program of quivo's (quivo-gtk, quivo-qt) by itself, with its
// request already waiting in the pipe, and becomes it: the box as it costs
// without quivo's own process in front (its start, its fork and exec, the
// C++ runtime loaded a second time, the memory it holds while it waits).
//
//   alone PROGRAM CATALOG_DIRECTORY STYLE TITLE MESSAGE
//
// STYLE is the box's style as quivo sends it (36: Yes/No with the question
// icon). The environment is quivo's for its box: G_SLICE=always-malloc
// unless the caller set it. The answer goes into a pipe that nobody reads;
// the program ends once it has written it. It needs nothing of the C++
// runtime, which it does not load, so that its own start costs what a C
// program's does.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "protocol/protocol.h"

namespace {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = write(fd, data.data(), data.size());
    if (written <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s PROGRAM CATALOG_DIRECTORY STYLE TITLE MESSAGE\n", argv[0]);
    return 2;
  }
  int request[2], reply[2];
  if (pipe(request) != 0 || pipe(reply) != 0) {
    std::perror("pipe");
    return 1;
  }
  const std::string_view text = argv[5], caption = argv[4];
  const quivo::protocol::BoxRequest box{static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                                        0, 0, text.size(), caption.size()};
  // A one-line request fits in the pipe: nothing waits for the reader.
  if (!WriteAll(request[1], {&quivo::protocol::kShowBox, 1}) ||
      !WriteAll(request[1], {reinterpret_cast<const char*>(&box), sizeof box}) ||
      !WriteAll(request[1], text) || !WriteAll(request[1], caption)) {
    std::perror("write");
    return 1;
  }
  close(request[1]);
  // The reply's reading end stays open in this process, which the program
  // becomes, so that its replies never meet a closed pipe.
  char requestFd[16], replyFd[16];
  std::snprintf(requestFd, sizeof requestFd, "%d", request[0]);
  std::snprintf(replyFd, sizeof replyFd, "%d", reply[1]);
  setenv("G_SLICE", "always-malloc", 0);
  char* const args[] = {argv[1], requestFd, replyFd, argv[2], nullptr};
  execv(argv[1], args);
  std::perror(argv[1]);
  return 1;
}
