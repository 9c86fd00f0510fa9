#include "protocol/protocol.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "posix/clock.h"
#include "posix/fd.h"

namespace quivo::protocol {

std::string RecordBytes(char kind, std::string_view text) {
  std::string record(1, kind);
  record += text;
  record.push_back('\0');
  return record;
}

void WriteRecord(int fd, char kind, const std::string& text) {
  const std::string record = RecordBytes(kind, text);
  posix::WriteFully(fd, record.data(), record.size());
}

ReplyReader::Result ReplyReader::Next(Record& record, posix::Deadline deadline) {
  for (;;) {
    const std::size_t end = pending_.find('\0');
    if (end != std::string::npos) {
      // An empty record has no kind: it is one that quivo does not know.
      record.kind = end > 0 ? pending_[0] : '\0';
      record.text.assign(pending_, end > 0 ? 1 : 0, end > 0 ? end - 1 : 0);
      pending_.erase(0, end + 1);
      return Result::kRecord;
    }
    if (overflowed_) return Result::kTooLong;
    // Nothing that comes once the deadline has passed is read.
    if (deadline && posix::Clock::now() >= *deadline) return Result::kTimedOut;
    pollfd ready[2] = {{fd_, POLLIN, 0}, {exitFd_, POLLIN, 0}};
    const int count = posix::WaitFor(std::span(ready, exitFd_ >= 0 ? 2 : 1), deadline);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return Result::kEnd;
    if (count == 0) return Result::kTimedOut;
    // Whatever the program wrote before it ended is in the pipe by now.
    if (ready[0].revents == 0) return Result::kEnd;
    // One byte past the limit is enough to know that the reply is too long.
    char buffer[512];
    const std::size_t room = std::min(sizeof buffer, kReplyLimit + 1 - total_);
    const ssize_t got = read(fd_, buffer, room);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Result::kEnd;
    total_ += static_cast<std::size_t>(got);
    pending_.append(buffer, static_cast<std::size_t>(got));
    if (total_ > kReplyLimit) {
      // The records that end within the limit still count; nothing beyond
      // it is looked at.
      overflowed_ = true;
      pending_.pop_back();
    }
  }
}

std::optional<int> AnswerOf(std::string_view text, const box::Model& model) {
  int button = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), button);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  if (!model.HasButton(button)) return std::nullopt;
  return button;
}

}  // namespace quivo::protocol
