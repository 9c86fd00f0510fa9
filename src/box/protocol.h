// How quivo and a graphical box's program (quivo-gtk) talk over two pipes.
//
// quivo starts `PROGRAM REQUEST_FD REPLY_FD CATALOG_DIRECTORY` and reads
// records from the reply pipe, each a kind byte, text and a NUL: 'M' once
// the program runs (its toolkit and libraries are loaded), then one of 'A' and
// the button code, 'N' and why no box could be shown, 'X' and why the box
// was lost. quivo writes one request: 'B' and a `BoxRequest` followed by the
// message and the title, or 'F' and a `FailBoxRequest` followed by the
// title of the "program fail" box. The request pipe closing before a whole
// request ends the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quivo::box {

inline constexpr char kLoaded = 'M', kAnswer = 'A', kNotShown = 'N', kLost = 'X';
inline constexpr char kShowBox = 'B', kShowFailBox = 'F';

// Both ends are built together, so the layout is the machine's own.
struct BoxRequest {
  uint32_t style;
  int32_t timeout;
  uint64_t textLength;
  uint64_t captionLength;
};

struct FailBoxRequest {
  uint64_t captionLength;
};

void WriteRecord(int fd, char kind, const std::string& text);

}  // namespace quivo::box
