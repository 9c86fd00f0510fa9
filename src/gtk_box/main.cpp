// quivo-gtk: the GTK box's own process. quivo forks and starts it while quivo
// still has one thread; it reports that it runs, takes one request, shows
// that box and reports the answer (box_protocol.h). Whatever GTK does to this
// process (its own exit on a broken connection, a crash, an abort when it
// cannot start a thread or runs out of memory) ends only this process: quivo
// sees the reply pipe close without an answer and ends with its preset code.
//
// Only _exit ends it: nothing GTK registered to run at exit is worth the
// time once the answer is sent.
#include <libintl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string_view>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/box_protocol.h"
#include "platform/linux/box_words.h"
#include "platform/linux/gtk_box.h"

namespace {

using namespace quivo::platform;

[[noreturn]] void ReportLost(void* replyFd, const char* reason) {
  WriteRecord(*static_cast<int*>(replyFd), kLost, reason);
  _exit(0);
}

bool ParseFd(const char* text, int& fd) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 65535) return false;
  fd = static_cast<int>(value);
  return true;
}

// Reads `length` bytes of the request; ends the process when quivo is gone.
std::string ReadText(int fd, uint64_t length) {
  std::string text(length, '\0');
  if (!ReadFully(fd, text.data(), text.size())) _exit(0);
  return text;
}

// The message, which can be tens of megabytes: its pages are all made at
// once rather than one fault at a time as the pipe fills them.
std::string_view ReadMessage(int fd, uint64_t length) {
  if (length == 0) return {};
  void* pages = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (pages == MAP_FAILED) _exit(0);
  char* text = static_cast<char*>(pages);
  if (!ReadFully(fd, text, length)) _exit(0);
  return {text, length};
}

}  // namespace

int main(int argc, char** argv) {
  // The threads GTK starts (fontconfig's loader among them) would each get a
  // malloc arena of their own, grown one page per system call and keeping
  // its own free memory (0.1 MB). Set before the first thread.
  mallopt(M_ARENA_MAX, 1);
  int requestFd = -1, replyFd = -1;
  if (argc != 4 || !ParseFd(argv[1], requestFd) || !ParseFd(argv[2], replyFd)) {
    std::fputs("quivo-gtk: this program shows quivo's box and is started by quivo\n", stderr);
    return 2;
  }
  // The locale comes from gtk_init, which sets it from the environment.
  bindtextdomain(kTextDomain, argv[3]);
  WriteRecord(replyFd, kLoaded, "");

  char what = 0;
  if (!ReadFully(requestFd, &what, 1)) _exit(0);
  char why[256] = "";
  int answer = 0;
  if (what == kShowBox) {
    BoxRequest request;
    if (!ReadFully(requestFd, &request, sizeof request)) _exit(0);
    const std::string_view text = ReadMessage(requestFd, request.textLength);
    const std::string caption = ReadText(requestFd, request.captionLength);
    answer = ShowGtkBox(text.data(), text.size(), caption.data(), caption.size(), request.style,
                        request.timeout, ReportLost, &replyFd, why, sizeof why);
  } else if (what == kShowFailBox) {
    FailBoxRequest request;
    if (!ReadFully(requestFd, &request, sizeof request)) _exit(0);
    const std::string caption = ReadText(requestFd, request.captionLength);
    answer = ShowGtkFailBox(caption.c_str(), ReportLost, &replyFd, why, sizeof why);
  } else {
    _exit(0);
  }
  if (answer == 0 && why[0] != '\0') {
    WriteRecord(replyFd, kNotShown, why);
  } else {
    WriteRecord(replyFd, kAnswer, std::to_string(answer));
  }
  _exit(0);
}
