#include "box_program/box_program.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "box/words.h"
#include "posix/catalog.h"
#include "posix/display.h"
#include "posix/fd.h"
#include "posix/text.h"
#include "protocol/protocol.h"

namespace quivo::box_program {

namespace {

int replyFd = -1;
// Whether the box has been on the screen: a box that goes before is one that
// could not be shown, and quivo tries the next way.
bool shown = false;

char GoneKind() {
  return shown ? protocol::kLost : protocol::kNotShown;
}

[[noreturn]] void Reply(char kind, const std::string& text) {
  protocol::WriteRecord(replyFd, kind, text);
  _exit(0);
}

// The system's text for `error`, which comes in the locale's charset.
std::string SystemText(int error) {
  const char* text = std::strerror(error);
  std::string utf8;
  return posix::ToValidUtf8(text, utf8) ? utf8 : std::string(text);
}

[[noreturn]] void CannotHold(int error) {
  Reply(protocol::kNotShown,
        // TRANSLATORS: The system's reason, such as "Cannot allocate memory".
        box::OwnLine("the box's process cannot hold the message: %s", {SystemText(error)}));
}

// A descriptor's number; -1 for anything else.
int ParseFd(const char* text) {
  int fd = -1;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, fd);
  // The whole argument must be the number: "7x" stops early and gives -1, as do "", "-3" and
  // "70000".
  if (error != std::errc() || stop != end || fd < 0 || fd > 65535) return -1;
  return fd;
}

// `length` bytes of the request, as valid UTF-8; ends the process when quivo
// is gone.
std::string ReadText(int fd, uint64_t length) {
  try {
    std::string text(length, '\0');
    if (!posix::ReadFully(fd, text.data(), text.size())) _exit(0);
    std::string valid;
    if (posix::ToValidUtf8(text, valid)) text = std::move(valid);
    return text;
  } catch (const std::bad_alloc&) {
    // A length that cannot be allocated is answered as a box not shown, so quivo can go on to the
    // next program.
    CannotHold(ENOMEM);
  } catch (const std::length_error&) {
    CannotHold(ENOMEM);
  }
}

const box::Words kWords{
    box::ButtonLabel,
    [](const char* english) { return posix::Translate(posix::kTextDomain, english); },
    [](std::string_view utf8) { return posix::FromUtf8(utf8); },
    [](const char* english) { return posix::Translate(posix::kGtkDomain, english); },
};

}  // namespace

int Run(int argc, char** argv, const char* programName, ShowFunction show) {
  // As a toolkit would set it, but already for what is said before the box:
  // quivo's lines are in the user's language.
  std::setlocale(LC_ALL, "");
  const int requestFd = argc == 4 ? ParseFd(argv[1]) : -1;
  replyFd = argc == 4 ? ParseFd(argv[2]) : -1;
  // Every toolkit takes its words in UTF-8.
  posix::BindCatalogs(argc == 4 ? argv[3] : "", "UTF-8");
  if (requestFd < 0 || replyFd < 0) {
    const std::string usage =
        std::string(programName) + ": " +
        // TRANSLATORS: What a box's program says, after its name ("quivo-gtk: "), when someone
        // starts it by hand.
        posix::FromUtf8(box::OwnLine("this program shows quivo's box and is started by quivo")) +
        "\n";
    posix::WriteFully(STDERR_FILENO, usage.data(), usage.size());
    return 2;
  }
  protocol::WriteRecord(replyFd, protocol::kLoaded, std::string(protocol::kVersion));

  char what = 0;
  if (!posix::ReadFully(requestFd, &what, 1)) _exit(0);
  protocol::BoxRequest request;
  if (what != protocol::kShowBox || !posix::ReadFully(requestFd, &request, sizeof request)) {
    _exit(0);
  }
  const std::string text = ReadText(requestFd, request.textLength);
  const std::string caption = ReadText(requestFd, request.captionLength);
  const box::Model model = box::ModelOf(request.style);
  // The clock's count as both processes read it.
  std::optional<box::Clock::time_point> deadline;
  if (request.deadline != 0) {
    deadline = box::Clock::time_point(std::chrono::nanoseconds(request.deadline));
  }
  Box box;
  box.text = text;
  box.caption = caption;
  const posix::Displays displays = posix::NamedDisplays();
  box.description =
      box::Describe(model, deadline, !displays.wayland.empty() ? displays.wayland : displays.x11,
                    kWords, static_cast<int>(std::min<uint32_t>(request.timeout, INT32_MAX)));

  const Outcome outcome = show(box);
  switch (outcome.kind) {
    case Outcome::Kind::kAnswered:
      Reply(protocol::kAnswer, std::to_string(outcome.button));
    case Outcome::Kind::kNotShown:
      Reply(protocol::kNotShown, outcome.reason);
    case Outcome::Kind::kLost:
      break;
  }
  Reply(protocol::kLost, outcome.reason);
}

void MarkShown() {
  shown = true;
}

void ReportLost(std::string_view reason) {
  Reply(GoneKind(), std::string(reason));
}

PreparedReport::PreparedReport(std::string_view reason)
    : bytes_(protocol::RecordBytes(GoneKind(), reason)) {}

void PreparedReport::Send() const noexcept {
  posix::WriteFully(replyFd, bytes_.data(), bytes_.size());
  _exit(0);
}

}  // namespace quivo::box_program
