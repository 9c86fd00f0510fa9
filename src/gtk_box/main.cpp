// quivo-gtk: the GTK box's own process. quivo forks and starts it while quivo
// still has one thread; it reports that it runs and which protocol it
// speaks, takes one request, shows that box and reports the answer
// (box/protocol.h). Whatever GTK does to this process (a crash, an abort
// when it cannot start a thread or runs out of memory) ends only this
// process: quivo sees the reply pipe close without an answer and ends with
// its preset code and a line that says how the process ended. What this
// process can tell, it tells: a message it cannot hold, a display that went
// away.
//
// Only _exit ends it: nothing GTK registered to run at exit is worth the
// time once the answer is sent.
#include <libintl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "box/protocol.h"
#include "box/words.h"
#include "gtk_box/gtk_box.h"
#include "platform/linux/posix_io.h"

namespace {

using namespace quivo;

[[noreturn]] void ReportLost(void* replyFd, const char* reason) {
  box::WriteRecord(*static_cast<int*>(replyFd), box::kLost, reason);
  _exit(0);
}

// No box can be shown: quivo learns why, and may ask on the terminal.
[[noreturn]] void ReportNotShown(int replyFd, const std::string& reason) {
  box::WriteRecord(replyFd, box::kNotShown, reason);
  _exit(0);
}

[[noreturn]] void CannotHold(int replyFd, int error) {
  ReportNotShown(replyFd, box::OwnLine("the box's process cannot hold the message: %s",
                                       {std::strerror(error)}));
}

std::optional<int> ParseFd(const char* text) {
  int fd = -1;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, fd);
  if (error != std::errc() || stop != end || fd < 0 || fd > 65535) return std::nullopt;
  return fd;
}

// Reads `length` bytes of the request; ends the process when quivo is gone.
std::string ReadText(int fd, int replyFd, uint64_t length) {
  std::string text;
  try {
    text.resize(length);
  } catch (const std::exception&) {
    CannotHold(replyFd, ENOMEM);
  }
  if (!posix::ReadFully(fd, text.data(), text.size())) _exit(0);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // As gtk_init would set it, but already for what is said before the box:
  // quivo's lines are in the user's language.
  std::setlocale(LC_ALL, "");
  const std::optional<int> requestFd = argc == 4 ? ParseFd(argv[1]) : std::nullopt;
  std::optional<int> replyFd = argc == 4 ? ParseFd(argv[2]) : std::nullopt;
  if (!requestFd || !replyFd) {
    const std::string usage =
        "quivo-gtk: " + box::OwnLine("this program shows quivo's box and is started by quivo") +
        "\n";
    std::fputs(usage.c_str(), stderr);
    return 2;
  }
  // Only a folder quivo knows for sure; an empty one leaves the C library's
  // own.
  if (argv[3][0] == '/') bindtextdomain(box::kTextDomain, argv[3]);
  box::WriteRecord(*replyFd, box::kLoaded, std::string(box::kVersion));

  char what = 0;
  if (!posix::ReadFully(*requestFd, &what, 1)) _exit(0);
  std::string why;
  int answer = 0;
  if (what == box::kShowBox) {
    box::BoxRequest request;
    if (!posix::ReadFully(*requestFd, &request, sizeof request)) _exit(0);
    const std::string text = ReadText(*requestFd, *replyFd, request.textLength);
    const std::string caption = ReadText(*requestFd, *replyFd, request.captionLength);
    answer = gtk_box::ShowGtkBox(text, caption, request.style, request.deadline, ReportLost,
                                 &*replyFd, why);
  } else if (what == box::kShowFailBox) {
    box::FailBoxRequest request;
    if (!posix::ReadFully(*requestFd, &request, sizeof request)) _exit(0);
    const std::string caption = ReadText(*requestFd, *replyFd, request.captionLength);
    answer = gtk_box::ShowGtkFailBox(caption, ReportLost, &*replyFd, why);
  } else {
    _exit(0);
  }
  if (answer == 0 && !why.empty()) {
    ReportNotShown(*replyFd, why);
  } else {
    box::WriteRecord(*replyFd, box::kAnswer, std::to_string(answer));
  }
  _exit(0);
}
