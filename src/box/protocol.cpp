/*
 * Joins kind, text and closing NUL in one buffer and hands it to a single write call.
 */
#include "box/protocol.h"

#include "platform/linux/posix_io.h"

namespace quivo::box {

void WriteRecord(int fd, char kind, const std::string& text) {
  std::string record(1, kind);
  record += text;
  record.push_back('\0');
  posix::WriteFully(fd, record.data(), record.size());
}

}  // namespace quivo::box
