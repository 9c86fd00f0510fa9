/*
 * Runs -file on real files and checks how their bytes become the message, and how a failure shows
 * in the title, message and exit code. Ordinary cases are written to a temporary directory, while
 * a socket, /dev/zero and /proc/self/mem provoke errors that plain files do not. Two kinds of
 * failure are kept apart: a name that is not found gives 128 and the help text, and a file that
 * cannot be processed gives 129 and the system's text.
 */
#include <gtest/gtest.h>

#include "cmdline/interpret.h"
#include "driver/driver.h"
#include "help/help.h"
#include "temp_dir.h"

namespace quivo {
namespace {

using quivo::testing::TempDir;

// Paths are put into the line without quotes, so a path used with this helper must not contain a
// space.
Request Interpret(const std::string& arguments) {
  return InterpretCommandLine("quivo", "quivo " + arguments);
}

// A last line without an end gets one, also when Ctrl-Z cuts it off. A file that yields no text
// leaves the default message, whereas a single line feed counts as text.
TEST(ReadMessageFile, LinesEachEndWithALineFeed) {
  TempDir dir;
  const struct {
    const char* name;
    // A std::string with an explicit length, since a plain literal would end at the zero byte of
    // "nul-kept". The Ctrl-Z literals are split because the "d" of "dropped" would otherwise be
    // read as another hex digit of \x1a.
    std::string bytes;
    std::string message;
  } cases[] = {
      {"two-lines", "first\nsecond\n", "first\nsecond\n"},
      {"no-final-end", "first\nsecond", "first\nsecond\n"},
      {"crlf", "first\r\nsecond\r\n", "first\nsecond\n"},
      // One left-to-right pass: CR CR LF keeps the first CR; a lone CR stays.
      {"cr-cr-lf", "a\r\r\nb\rc", "a\r\nb\rc\n"},
      {"ctrl-z-ends",
       "kept\r\nalso\x1a"
       "dropped\n",
       "kept\nalso\n"},
      {"ctrl-z-first",
       "\x1a"
       "dropped",
       "選択して下さい"},
      {"empty", "", "選択して下さい"},
      {"blank-line", "\n", "\n"},
      {"nul-kept", std::string("a\0b\n", 4), std::string("a\0b\n", 4)},
      // A quote that starts the file goes; the last character is a line feed.
      {"quoted", "\"quoted\"\n", "quoted\"\n"},
      {"japanese", "上書きしますか？\r\n", "上書きしますか？\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write(c.name, c.bytes);
    // The trailing words show that the rest of the line is no message once a file has supplied
    // one.
    const Request r = Interpret("-file " + path + " ignored words");
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.mode, OutputMode::kAsk);
    EXPECT_EQ(r.title, "quivo");
  }
}

TEST(ReadMessageFile, CarriageReturnAtTheEndOfARead) {
  // The file is read 64 KiB at a time; the CR is the last byte of the first read.
  TempDir dir;
  // 65,535 bytes, so the first byte of each tail is byte 65,536, the last of the first read. The
  // CR can be judged only with the next read: a line feed absorbs it, anything else or the end of
  // the file keeps it.
  const std::string head(64 * 1024 - 1, 'x');
  const struct {
    const char* name;
    std::string tail;
    std::string message;
  } cases[] = {
      {"pair split", "\r\nend", head + "\nend\n"},
      {"lone CR", "\ry", head + "\ry\n"},
      {"Ctrl-Z after CR", "\r\x1a\n", head + "\r\n"},
      {"CR last in file", "\r", head + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row names contain spaces, which would split the unquoted path, so every row reuses one
    // file name.
    const std::string path = dir.Write("split", head + c.tail);
    EXPECT_EQ(Interpret("-file " + path).message, c.message);
  }
}

TEST(ReadMessageFile, SeveralFilesFollowEachOther) {
  TempDir dir;
  const std::string a = dir.Write("a.txt", "text of a");
  const std::string b = dir.Write("b.txt", "text of b\n");
  // The line feed added after "text of a" is what keeps the two texts on separate lines.
  EXPECT_EQ(Interpret("-file " + a + " -file " + b).message, "text of a\ntext of b\n");
}

// Later help or errors still set the other fields, but the text already read stays the message.
TEST(ReadMessageFile, AReadFileOutranksLaterHelpAndErrors) {
  TempDir dir;
  const std::string a = dir.Write("a.txt", "notes\n");
  Request r = Interpret("-file " + a + " --help");
  EXPECT_EQ(r.message, "notes\n");
  EXPECT_EQ(r.mode, OutputMode::kConsole);
  EXPECT_EQ(r.presetExitCode, 0);

  r = Interpret("-yn -time 30 -file " + a + " -file " + dir.Path("missing"));
  EXPECT_EQ(r.message, "notes\n");
  EXPECT_EQ(r.title, "ファイルが見つかりません ： " + dir.Path("missing"));
  EXPECT_EQ(r.presetExitCode, 128);
  // A file error keeps the buttons and the timeout of earlier options.
  EXPECT_EQ(r.buttons, kMbYesNo);
  // An unknown option, by contrast, resets the timeout to 0 and the buttons to OK.
  EXPECT_EQ(r.timeout, 30);
}

// A directory, an empty name and no name at all count as not found too. The name is put into the
// title as plain text, percent signs included. missing.txt is relative, so it must not exist in
// the folder the test runs in.
TEST(ReadMessageFile, NotFoundOutcome) {
  TempDir dir;
  const std::string boxHelp = ComposeHelp("quivo", HelpLayout::kBox);
  const struct {
    const char* arguments;
    std::string title;
  } cases[] = {
      {"-file missing.txt", "ファイルが見つかりません ： missing.txt"},
      {"-file /", "ファイルが見つかりません ： /"},
      {"-t Mine -file", "ファイルが見つかりません ： "},
      {"-file \"\" x", "ファイルが見つかりません ： "},
      {"-file %s%n%x", "ファイルが見つかりません ： %s%n%x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Request r = Interpret(c.arguments);
    EXPECT_EQ(r.title, c.title);
    // Rank 5 is why the error's title displaces "Mine", which has rank 4.
    EXPECT_EQ(r.titleRank, 5);
    EXPECT_EQ(r.message, boxHelp);
    EXPECT_EQ(r.mode, OutputMode::kShow);
    EXPECT_EQ(r.presetExitCode, 128);
  }
}

TEST(ReadMessageFile, ProcessingErrorCarriesTheSystemText) {
  TempDir dir;
  // A socket exists, so it is not reported as missing, but opening it as a file fails with ENXIO,
  // whose text is expected below.
  const std::string socketPath = dir.Socket("socket");
  const Request r = Interpret("-yn -t Mine -file " + socketPath + " rest");
  EXPECT_EQ(r.title, "ファイル処理エラー ： " + socketPath);
  EXPECT_EQ(r.titleRank, 5);
  EXPECT_EQ(r.message, "No such device or address");
  EXPECT_EQ(r.mode, OutputMode::kShow);
  EXPECT_EQ(r.presetExitCode, 129);
  EXPECT_EQ(r.buttons, kMbYesNo);
}

// /dev/zero never reports an end, so without a cap the reading would not stop. The zeros read up
// to then are discarded and do not become the message.
TEST(ReadMessageFile, EndlessFileStopsAtTheCap) {
  const Request r = Interpret("-file /dev/zero");
  EXPECT_EQ(r.title, "ファイル処理エラー ： /dev/zero");
  EXPECT_EQ(r.message, "File too large");
  EXPECT_EQ(r.presetExitCode, 129);
}

TEST(ReadMessageFile, ReadFailureKeepsEarlierFilesText) {
  TempDir dir;
  const std::string a = dir.Write("a.txt", "from a\n");
  // /proc/self/mem passes the status query and opens, but reading at
  // offset 0 fails with EIO.
  const Request r = Interpret("-file " + a + " -file /proc/self/mem");
  // The error still takes over the title and the exit code.
  EXPECT_EQ(r.message, "from a\n");
  EXPECT_EQ(r.title, "ファイル処理エラー ： /proc/self/mem");
  EXPECT_EQ(r.presetExitCode, 129);

  // With no file read before, the system's text is the message.
  EXPECT_EQ(Interpret("-file /proc/self/mem").message, "Input/output error");
}

}  // namespace
}  // namespace quivo
