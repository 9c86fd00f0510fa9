#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <string_view>

#include "cmdline/interpret.h"
#include "driver/driver.h"
#include "help/help.h"
#include "temp_dir.h"

namespace quivo {
namespace {

using quivo::testing::TempDir;

Request Interpret(const std::string& arguments) {
  return InterpretCommandLine("quivo " + arguments);
}

TEST(ReadMessageFile, LinesEachEndWithALineFeed) {
  TempDir dir;
  const struct {
    const char* name;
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
      // A NUL would end the box's text: a replacement shows it, and the
      // rest stays.
      {"nul", std::string("a\0b\0\0c\n", 7), "a\uFFFDb\uFFFD\uFFFDc\n"},
      // A quote that starts the file goes; the last character is a line feed.
      {"quoted", "\"quoted\"\n", "quoted\"\n"},
      {"japanese", "上書きしますか？\r\n", "上書きしますか？\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write(c.name, c.bytes);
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

TEST(ReadMessageFile, NotFoundOutcome) {
  TempDir dir;
  const std::string boxHelp = ComposeHelp("quivo", HelpLayout::kBox);
  const std::string file = dir.Write("file", "text\n");
  const std::string dangling = dir.Path("dangling");
  ASSERT_EQ(symlink(dir.Path("nowhere").c_str(), dangling.c_str()), 0);
  const struct {
    std::string arguments;
    std::string title;
  } cases[] = {
      {"-file missing.txt", "ファイルが見つかりません ： missing.txt"},
      // Nothing is there: a link to nothing, a folder that is not there, a
      // file taken for a folder.
      {"-file " + dangling, "ファイルが見つかりません ： " + dangling},
      {"-file " + dir.Path("none/child"), "ファイルが見つかりません ： " + dir.Path("none/child")},
      {"-file " + file + "/child", "ファイルが見つかりません ： " + file + "/child"},
      {"-file /", "ファイルが見つかりません ： /"},
      {"-t Mine -file", "ファイルが見つかりません ： "},
      {"-file \"\" x", "ファイルが見つかりません ： "},
      {"-file %s%n%x", "ファイルが見つかりません ： %s%n%x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Request r = Interpret(c.arguments);
    EXPECT_EQ(r.title, c.title);
    EXPECT_EQ(r.titleRank, 5);
    EXPECT_EQ(r.message, boxHelp);
    EXPECT_EQ(r.mode, OutputMode::kShow);
    EXPECT_EQ(r.presetExitCode, 128);
  }
}

TEST(ReadMessageFile, ProcessingErrorCarriesTheSystemText) {
  TempDir dir;
  // A file is there, but it cannot be opened: a socket, or a loop of links
  // that no lookup gets through.
  const std::string loop = dir.Path("loop");
  ASSERT_EQ(symlink(dir.Path("loop2").c_str(), loop.c_str()), 0);
  ASSERT_EQ(symlink(loop.c_str(), dir.Path("loop2").c_str()), 0);
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {dir.Socket("socket"), "No such device or address"},
      {loop, "Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Request r = Interpret("-yn -t Mine -file " + c.path + " rest");
    EXPECT_EQ(r.title, "ファイル処理エラー ： " + c.path);
    EXPECT_EQ(r.titleRank, 5);
    EXPECT_EQ(r.message, c.text);
    EXPECT_EQ(r.mode, OutputMode::kShow);
    EXPECT_EQ(r.presetExitCode, 129);
    EXPECT_EQ(r.buttons, kMbYesNo);
  }
}

// /dev/zero never reports an end, so without a cap the reading would not stop. The zeros read up
// to then are discarded and do not become the message.
TEST(ReadMessageFile, EndlessFileStopsAtTheCap) {
  const Request r = Interpret("-file /dev/zero");
  EXPECT_EQ(r.title, "ファイル処理エラー ： /dev/zero");
  EXPECT_EQ(r.message, "File too large");
  EXPECT_EQ(r.presetExitCode, 129);
}

// The box of a file that could not be read says why, whatever earlier
// files held: their text would hide the reason.
TEST(ReadMessageFile, ReadFailureShowsTheReasonNotEarlierFiles) {
  TempDir dir;
  const std::string a = dir.Write("a.txt", "from a\n");
  // /proc/self/mem passes the status query and opens, but reading at
  // offset 0 fails with EIO.
  const struct {
    std::string arguments;
    std::string title;
    std::string message;
  } cases[] = {
      {"-file /proc/self/mem", "ファイル処理エラー ： /proc/self/mem", "Input/output error"},
      {"-file " + a + " -file /proc/self/mem", "ファイル処理エラー ： /proc/self/mem",
       "Input/output error"},
      {"-file " + a + " -file /dev/zero", "ファイル処理エラー ： /dev/zero", "File too large"},
      {"-file " + a + " -file " + dir.Socket("socket"),
       "ファイル処理エラー ： " + dir.Path("socket"), "No such device or address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Request r = Interpret(c.arguments);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.title, c.title);
    EXPECT_EQ(r.presetExitCode, 129);
    EXPECT_EQ(r.mode, OutputMode::kShow);
  }
}

// A file's bytes in UTF-16, behind the byte-order mark of its byte order.
std::string Utf16(std::u16string_view text, bool littleEndian) {
  std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes.push_back(littleEndian ? low : high);
    bytes.push_back(littleEndian ? high : low);
  }
  return bytes;
}

// A file's bytes in UTF-16LE without a mark, as `cmd /u` writes them.
std::string Utf16LeUnmarked(std::u16string_view text) {
  return Utf16(text, true).substr(2);
}

std::string Repeated(std::string_view text, int count) {
  std::string repeated;
  for (int i = 0; i < count; ++i) repeated += text;
  return repeated;
}

TEST(ReadMessageFile, AMarkOrTheBytesTellTheEncoding) {
  TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"utf-8", "\xEF\xBB\xBF上書き ✓\r\nsecond", "上書き ✓\nsecond\n"},
      {"utf-8 mark alone", "\xEF\xBB\xBF", "選択して下さい"},
      {"utf-16le", Utf16(u"上書き ✓\r\nΩ 😀", true), "上書き ✓\nΩ 😀\n"},
      {"utf-16be", Utf16(u"上書き ✓\r\nΩ 😀", false), "上書き ✓\nΩ 😀\n"},
      {"utf-16 mark alone", Utf16(u"", true), "選択して下さい"},
      // Line rules on the decoded text: U+001A ends it, the byte 0x1A in
      // К (U+041A) does not, and CR LF are characters, not bytes.
      {"utf-16 Ctrl-Z",
       Utf16(u"kept\r\n\x1A"
             u"dropped",
             true),
       "kept\n"},
      {"utf-16 0x1A byte", Utf16(u"К\r\n", true), "К\n"},
      {"utf-16be CR LF bytes", Utf16(u"\u0D0A\u0A0D", false), "\u0D0A\u0A0D\n"},
      // Broken text shows a replacement and keeps what follows.
      {"utf-16 lone surrogate",
       Utf16(u"a\xD800"
             u"b",
             true),
       "a\uFFFDb\n"},
      {"utf-16 odd last byte", Utf16(u"ab", true) + "c", "ab\uFFFD\n"},
      // Without a mark: UTF-8, or the locale's charset as it is.
      {"no mark, utf-8", "上書き\r\n", "上書き\n"},
      {"no mark, latin-1", "caf\xE9\r\n", "caf\xE9\n"},
      {"mark not at the start", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF\n"},
      // UTF-16LE without a mark, as `cmd /u` writes it, told from its bytes.
      {"cmd /u echo", Utf16LeUnmarked(u"hello world\r\n"), "hello world\n"},
      {"one letter", Utf16LeUnmarked(u"A"), "A\n"},
      // Nothing below U+0100 but the line ends, an ideographic space or a tab.
      {"Japanese", Utf16LeUnmarked(u"上書きしますか？\r\n続けますか？"),
       "上書きしますか？\n続けますか？\n"},
      {"ideographic space", Utf16LeUnmarked(u"上書き\u3000確認"), "上書き\u3000確認\n"},
      {"a pair of surrogates", Utf16LeUnmarked(u"😀 ok"), "😀 ok\n"},
      // Not UTF-16LE: no NUL bytes at all (Windows' old misreading of
      // "Bush hid the facts"), NULs that are no UTF-16 text's, odd lengths,
      // a byte encoding's CR LF at an even offset.
      {"no NUL bytes", "Bush hid the facts", "Bush hid the facts\n"},
      {"Japanese in UTF-8", "上書き", "上書き\n"},
      {"NUL-separated words", std::string("key\0value\0", 10), "key\uFFFDvalue\uFFFD\n"},
      {"odd length", std::string("a\0b", 3), "a\uFFFDb\n"},
      {"CR LF packed into one unit", std::string("\r\na\0", 4), "\na\uFFFD\n"},
      // U+0000, which a text padded with NULs would be read as.
      {"NUL padding", "hello\n" + std::string(10, '\0'), "hello\n" + Repeated("\uFFFD", 10) + "\n"},
      {"a lone low surrogate", Utf16LeUnmarked(u"a \xDC00 b"),
       "a\uFFFD \uFFFD\uFFFD\xDC \uFFFDb\uFFFD\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("text", c.bytes);
    const Request r = Interpret("-file " + path);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.presetExitCode, 128);  // read, not failed
    EXPECT_EQ(r.mode, OutputMode::kAsk);
  }
}

TEST(ReadMessageFile, Utf16SplitBetweenTwoReads) {
  // The file is read 64 KiB at a time: the mark and 32766 characters fill
  // the first read but for one code unit. Without the mark the encoding is
  // told from that first read, which ends inside the tail.
  TempDir dir;
  const std::u16string head(32766, u'x');
  const std::string expected(32766, 'x');
  const struct {
    const char* name;
    std::u16string tail;
    std::string message;
  } cases[] = {
      {"surrogate pair", u"😀end", expected + "😀end\n"},
      {"CR LF", u"\r\nend", expected + "\nend\n"},
  };
  for (const auto& c : cases) {
    for (const bool marked : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (marked ? ", marked" : ", unmarked"));
      const std::string bytes = Utf16(head + c.tail, true);
      const std::string path = dir.Write("split", marked ? bytes : bytes.substr(2));
      EXPECT_EQ(Interpret("-file " + path).message, c.message);
    }
  }
}

TEST(ReadMessageFile, TheCapHoldsForTheDecodedText) {
  // 44 MiB of UTF-16 decode to more than 64 MiB of UTF-8.
  TempDir dir;
  const std::size_t count = kMessageFileCap / 3 + 1;
  const std::string path = dir.Write("large", Utf16(std::u16string(count, u'一'), true));
  const Request r = Interpret("-file " + path);
  EXPECT_EQ(r.title, "ファイル処理エラー ： " + path);
  EXPECT_EQ(r.message, "File too large");
  EXPECT_EQ(r.presetExitCode, 129);
}

// In a locale of another charset, the file's text is brought into it; one
// "?" stands for a character the charset has not.
TEST(ReadMessageFile, DecodedIntoTheLocalesCharset) {
  TempDir dir;
  const struct {
    const char* locale;
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"ja_JP.EUC-JP", "utf-16", Utf16(u"上書き ✓", true), "\xBE\xE5\xBD\xF1\xA4\xAD ?\n"},
      {"ja_JP.EUC-JP", "utf-8 with mark", "\xEF\xBB\xBF上書き", "\xBE\xE5\xBD\xF1\xA4\xAD\n"},
      {"ja_JP.EUC-JP", "utf-8", "上書き", "\xBE\xE5\xBD\xF1\xA4\xAD\n"},
      {"ja_JP.EUC-JP", "the locale's own", "\xBE\xE5\xBD\xF1\xA4\xAD",
       "\xBE\xE5\xBD\xF1\xA4\xAD\n"},
      {"ja_JP.EUC-JP", "utf-16le without a mark", Utf16LeUnmarked(u"上書き\r\n"),
       "\xBE\xE5\xBD\xF1\xA4\xAD\n"},
      {"ja_JP.EUC-JP", "a NUL", std::string("a\0b", 3), "a?b\n"},
      {"en_US.ISO-8859-1", "utf-16", Utf16(u"café ✓", false), "caf\xE9 ?\n"},
      {"en_US.ISO-8859-1", "the locale's own", "caf\xE9", "caf\xE9\n"},
  };
  const std::string before = std::setlocale(LC_ALL, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + ", " + c.name);
    ASSERT_NE(std::setlocale(LC_ALL, c.locale), nullptr) << "locale not generated";
    const std::string path = dir.Write("text", c.bytes);
    EXPECT_EQ(Interpret("-file " + path).message, c.message);
  }
  std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
}  // namespace quivo
