/*
 * Starts a box program of quivo's (quivo-gtk, quivo-qt) by itself, with its
 * request already waiting in the pipe, and becomes it: the box as it costs
 * without quivo's own process in front (its start, its fork and exec, the
 * C++ runtime loaded a second time, the memory it holds while it waits).
 *
 *   alone PROGRAM CATALOG_DIRECTORY STYLE TITLE MESSAGE
 *
 * STYLE is the box's style as quivo sends it (36: Yes/No with the question
 * icon). The environment is quivo's for its box: G_SLICE=always-malloc
 * unless the caller set it. The answer goes into a pipe that nobody reads;
 * the program ends once it has written it.
 */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The request's layout, as src/box/protocol.h gives it. */
struct BoxRequest {
  uint32_t style;
  uint32_t reserved;
  int64_t deadline;
  uint64_t textLength;
  uint64_t captionLength;
};

static int WriteAll(int fd, const void* data, size_t size) {
  const char* p = data;
  while (size > 0) {
    const ssize_t written = write(fd, p, size);
    if (written <= 0) return 0;
    p += written;
    size -= (size_t)written;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: %s PROGRAM CATALOG_DIRECTORY STYLE TITLE MESSAGE\n", argv[0]);
    return 2;
  }
  int request[2], reply[2];
  if (pipe(request) != 0 || pipe(reply) != 0) {
    perror("pipe");
    return 1;
  }
  const struct BoxRequest box = {(uint32_t)strtoul(argv[3], NULL, 10), 0, 0, strlen(argv[5]),
                                 strlen(argv[4])};
  /* A one-line request fits in the pipe: nothing waits for the reader. */
  if (!WriteAll(request[1], "B", 1) || !WriteAll(request[1], &box, sizeof box) ||
      !WriteAll(request[1], argv[5], box.textLength) ||
      !WriteAll(request[1], argv[4], box.captionLength)) {
    perror("write");
    return 1;
  }
  close(request[1]);
  /* The reply's reading end stays open in this process, which the program
   * becomes, so that its replies never meet a closed pipe. */
  char requestFd[16], replyFd[16];
  snprintf(requestFd, sizeof requestFd, "%d", request[0]);
  snprintf(replyFd, sizeof replyFd, "%d", reply[1]);
  setenv("G_SLICE", "always-malloc", 0);
  char* const args[] = {argv[1], requestFd, replyFd, argv[2], NULL};
  execv(argv[1], args);
  perror(argv[1]);
  return 1;
}
