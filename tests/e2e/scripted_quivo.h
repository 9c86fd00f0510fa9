// Runs the command built with the scripted box and reads back what the box
// was asked to show.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../temp_dir.h"
#include "process.h"

namespace quivo::testing {

inline constexpr const char* kBinary = QUIVO_SCRIPTED;

struct BoxLog {
  std::string kind;
  unsigned style = 0;
  std::string caption;
  std::string text;
};

// Each test gets its own directory and log file, which the child learns of through its
// environment.
class ScriptedQuivo : public ::testing::Test {
 protected:
  // Runs quivo with `arguments` and the scripted box answering `answer`.
  RunResult Quivo(std::vector<std::string> arguments, const std::string& answer = "1",
                  RunSpec spec = {}) {
    // execve runs this path, while the program sees "/usr/bin/quivo" as its argv[0].
    spec.path = kBinary;
    spec.argv = {"/usr/bin/quivo"};
    spec.argv.insert(spec.argv.end(), arguments.begin(), arguments.end());
    spec.environment.push_back("QUIVO_TEST_BOX_ANSWER=" + answer);
    spec.environment.push_back("QUIVO_TEST_BOX_LOG=" + log_);
    spec.environment.push_back("LC_ALL=C.UTF-8");
    return RunProcess(spec);
  }

  // A record is a header (kind, hexadecimal style, two decimal sizes), one separator byte, the
  // caption, the text and one closing byte. A style written as 24 is read as 36. The sizes let
  // caption and text contain spaces and line breaks. A log that was never created gives an empty
  // list.
  std::vector<BoxLog> Boxes() const {
    std::ifstream in(log_, std::ios::binary);
    std::vector<BoxLog> boxes;
    BoxLog box;
    std::size_t captionSize, textSize;
    while (in >> box.kind >> std::hex >> box.style >> std::dec >> captionSize >> textSize) {
      in.get();
      box.caption.assign(captionSize, '\0');
      box.text.assign(textSize, '\0');
      in.read(box.caption.data(), static_cast<std::streamsize>(captionSize));
      in.read(box.text.data(), static_cast<std::streamsize>(textSize));
      in.get();
      boxes.push_back(box);
    }
    return boxes;
  }

  TempDir dir_;
  // Initialized from dir_, so it must stay declared after it.
  std::string log_ = dir_.Path("boxes.log");
};

}  // namespace quivo::testing
