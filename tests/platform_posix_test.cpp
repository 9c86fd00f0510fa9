#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <set>
#include <vector>

#include "box/description.h"
#include "box/model.h"
#include "box/words.h"
#include "cmdline/tokenizer.h"
#include "driver/driver.h"
#include "locales.h"
#include "platform/linux/box_order.h"
#include "platform/linux/paths.h"
#include "platform/platform.h"
#include "protocol/protocol.h"
#include "win32_codes/win32_codes.h"

namespace quivo::platform {
namespace {

using quivo::NextToken;
using quivo::ProgramName;
using quivo::RemainingLine;

TEST(CharLength, WholeUtf8SequencesInvalidOnesStepOneByte) {
  const struct {
    const char* name;
    std::string text;
    std::size_t pos;
    std::size_t length;
  } cases[] = {
      {"ascii", "a", 0, 1},
      {"two bytes", "\xC3\xA9", 0, 2},
      {"three bytes", "確", 0, 3},
      {"four bytes", "\xF0\x9F\x98\x80", 0, 4},
      {"continuation alone", "\x81", 0, 1},
      {"truncated at the end", "\xE7\xA2", 0, 1},
      {"truncated four", "x\xF0\x9F\x98", 1, 1},
      {"bad continuation", "\xE7(\xA2", 0, 1},
      {"overlong", "\xC0\xAF", 0, 1},
      {"overlong three", "\xE0\x80\xAF", 0, 1},
      {"surrogate", "\xED\xA0\x80", 0, 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 1},
      {"invalid lead", "\xFF", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CharLength(c.text, c.pos), c.length);
  }
}

TEST(ProgramName, CutAfterTheLastSlash) {
  const struct {
    const char* firstArgument;
    const char* name;
  } cases[] = {
      {"/usr/local/bin/quivo", "quivo"},
      {"./Quivo.Exe", "quivo"},
      {"tools/quivo.exe.bak", "quivo.exe.bak"},
      // On Linux a backslash is an ordinary character of the name.
      {"D:\\bin\\Quivo.Exe", "d:\\bin\\quivo"},
      {"dir/", ""},
      {"/opt/ＱＵＩＶＯ", "ｑｕｉｖｏ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstArgument);
    EXPECT_EQ(ProgramName(c.firstArgument), c.name);
  }
}

TEST(NextToken, InvalidUtf8StepsOneByte) {
  // A lead byte followed by a space is no character: the space still separates.
  RemainingLine line{std::string("-t\xE3 x")};
  EXPECT_EQ(NextToken(line), "-t\xE3");
  EXPECT_EQ(line.View(), "x");
}

TEST(Lowercase, OnlyTheCapitalsOfTheJapaneseMapping) {
  const struct {
    const char* text;
    const char* lower;
  } cases[] = {
      {"-YESNO", "-yesno"},
      {"ＡＢＣＺ", "ａｂｃｚ"},
      {"ΑΒΓΩ", "αβγω"},
      {"АБЯЁ", "абяё"},
      // Unchanged: kana, kanji, accented Latin, small letters, invalid bytes.
      {"カナ漢字É", "カナ漢字É"},
      {"ａω", "ａω"},
      {"\xCE\xA2", "\xCE\xA2"},  // U+03A2 has no small form
      {"A\xFF"
       "B\xE3",
       "a\xFF"
       "b\xE3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Lowercase(c.text), c.lower);
  }
}

// In the double-byte locales a character's second byte may be an ASCII
// letter: the character is stepped over and lowercased whole, by the
// locale's own rules, and the mapping's capitals lowered there too.
TEST(Lowercase, ByTheLocalesOwnCharacters) {
  if (const std::string missing =
          quivo::testing::MissingLocales({"zh_TW.BIG5", "zh_CN.GBK", "ja_JP.EUC-JP"});
      !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const struct {
    const char* locale;
    const char* name;
    std::string text;
    std::size_t length;  // of the character at 1
    std::string lower;
  } cases[] = {
      // 乙 (A4 41) is not 兀 (A4 61); Ａ (A2 CF) becomes ａ (A2 E9).
      {"zh_TW.BIG5", "trail byte A", "-\xA4\x41YN", 2, "-\xA4\x41yn"},
      {"zh_TW.BIG5", "full-width capital", "-\xA2\xCF", 2, "-\xA2\xE9"},
      {"zh_TW.BIG5", "a lead byte at the end", "-\xA4", 1, "-\xA4"},
      // 丄 (81 41) is not 乤 (81 61); Ａ (A3 C1) becomes ａ (A3 E1).
      {"zh_CN.GBK", "trail byte A", "-\x81\x41Z", 2, "-\x81\x41z"},
      {"zh_CN.GBK", "full-width capital", "-\xA3\xC1", 2, "-\xA3\xE1"},
      {"ja_JP.EUC-JP", "full-width capital", "-\xA3\xC1", 2, "-\xA3\xE1"},
  };
  const std::string before = std::setlocale(LC_ALL, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + ", " + c.name);
    ASSERT_NE(std::setlocale(LC_ALL, c.locale), nullptr);
    EXPECT_EQ(CharLength(c.text, 1), c.length);
    EXPECT_EQ(Lowercase(c.text), c.lower);
  }
  std::setlocale(LC_ALL, before.c_str());
}

// The shell has split the line already: each argument comes back from the
// tokenizer as the one token the shell gave, whatever it holds.
TEST(ReadCommandLine, EachArgumentIsOneToken) {
  const std::vector<std::vector<const char*>> cases = {
      {"-t", "Two words", "msg"},
      {"-t", "\tx"},
      {""},
      {"\"quoted\""},
      {"\"open"},
      {"in\"side"},
      {"上書き しますか？"},
      {" leading"},
      {"say \"hi\" now"},
      {"\"a b\"c"},
      {"-t", "", "-yn"},
      {"trailing  ", "\t"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    std::vector<char*> argv = {const_cast<char*>("/usr/bin/quivo")};
    for (const char* argument : arguments) argv.push_back(const_cast<char*>(argument));
    CommandLine line = ReadCommandLine(static_cast<int>(argv.size()), argv.data());
    ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(line));

    RemainingLine remaining{std::get<std::vector<std::string>>(std::move(line))};
    EXPECT_EQ(NextToken(remaining), "/usr/bin/quivo");
    std::vector<std::string> tokens;
    while (!remaining.Empty()) tokens.push_back(NextToken(remaining));
    EXPECT_EQ(tokens, std::vector<std::string>(arguments.begin(), arguments.end()));
  }
}

// The program's own texts join the user's in the locale's charset; one "?"
// stands for a character the charset has not.
TEST(BuiltInText, InTheLocalesCharset) {
  if (const std::string missing =
          quivo::testing::MissingLocales({"ja_JP.EUC-JP", "en_US.ISO-8859-1"});
      !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const struct {
    const char* locale;
    std::string text;
  } cases[] = {
      {"C.UTF-8", "quivo コマンドエラー ： "},
      {"C", "quivo コマンドエラー ： "},
      {"ja_JP.EUC-JP", "quivo \xA5\xB3\xA5\xDE\xA5\xF3\xA5\xC9\xA5\xA8\xA5\xE9\xA1\xBC \xA1\xA7 "},
      {"en_US.ISO-8859-1", "quivo ??????? ? "},
  };
  const std::string before = std::setlocale(LC_ALL, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    ASSERT_NE(std::setlocale(LC_ALL, c.locale), nullptr) << "locale not generated";
    EXPECT_EQ(BuiltInText("quivo コマンドエラー ： "), c.text);
  }
  std::setlocale(LC_ALL, before.c_str());
}

// A line about a box stays one line and reads the same in any viewer,
// whatever the locale's charset: what would break it or turn it around is
// shown, not sent; the characters of the charset stay as they are.
TEST(OneLine, ControlsAndBidiShownInEveryCharset) {
  const struct {
    const char* locale;
    std::string text;
    std::string line;
  } cases[] = {
      {"C.UTF-8", "a\tb\nc\x1b[2J\x7f", "a^Ib^Jc^[[2J^?"},
      {"C.UTF-8", "\xC2\x85\xC2\x9B\xC2\xA0", "\\u0085\\u009B\xC2\xA0"},
      {"C.UTF-8", "\x9b\xff確認", "\\x9b\\xff確認"},
      {"C.UTF-8", "\xE2\x80\xAA\xE2\x80\xAE\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\xA8",
       "\\u202A\\u202E\\u2066\\u2069\\u2028"},
      // U+200E, a mark and no override, and U+2026 stay.
      {"C.UTF-8", "\xE2\x80\x8E\xE2\x80\xA6", "\xE2\x80\x8E\xE2\x80\xA6"},
      {"en_US.ISO-8859-1",
       "\x9b"
       "1\x85\xe9",
       "\\u009B1\\u0085\xe9"},
      // EUC-JP's single shifts are lead bytes, not controls.
      {"ja_JP.EUC-JP", "\xb3\xce\x8e\xb1\x9b\xff", "\xb3\xce\x8e\xb1\\u009B\\xff"},
  };
  const std::string before = std::setlocale(LC_ALL, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.line);
    ASSERT_NE(std::setlocale(LC_ALL, c.locale), nullptr) << "locale not generated";
    EXPECT_EQ(OneLine(c.text), c.line);
  }
  std::setlocale(LC_ALL, before.c_str());
}

TEST(ErrorText, KnownCodesHaveTextUnknownOnesHaveNone) {
  std::string text;
  EXPECT_TRUE(ErrorText(ENOENT, text));
  EXPECT_EQ(text, "No such file or directory");
  EXPECT_TRUE(ErrorText(EFBIG, text));
  EXPECT_EQ(text, "File too large");
  EXPECT_FALSE(ErrorText(99999, text));
}

TEST(QueryFileStatus, DirectoriesAndMissingNamesAreNotFound) {
  EXPECT_EQ(QueryFileStatus("/"), FileStatus::kNotFound);
  EXPECT_EQ(QueryFileStatus(""), FileStatus::kNotFound);
  EXPECT_EQ(QueryFileStatus("/no/such/file"), FileStatus::kNotFound);
  EXPECT_EQ(QueryFileStatus("/dev/null"), FileStatus::kFound);
}

TEST(ErrorText, NotEnoughMemory) {
  std::string text;
  EXPECT_TRUE(ErrorText(OutOfMemoryError(), text));
  EXPECT_EQ(text, "Cannot allocate memory");
}

// --- where quivo's own files are ---------------------------------------------

TEST(DirectoryOf, OnlyAnAbsoluteProgramPathHasOne) {
  EXPECT_EQ(DirectoryOf("/usr/bin/quivo"), "/usr/bin/");
  EXPECT_EQ(DirectoryOf("/quivo"), "/");
  EXPECT_EQ(DirectoryOf(""), std::nullopt);  // no /proc
  EXPECT_EQ(DirectoryOf("quivo"), std::nullopt);
  EXPECT_EQ(DirectoryOf("bin/quivo"), std::nullopt);
}

// Whatever is known and whatever is not, every place tried is an absolute
// path: a relative one would be looked up in the caller's current folder.
TEST(BoxProgramCandidates, OnlyAbsolutePaths) {
  const struct {
    const char* name;
    std::optional<std::string> directory;
    const char* installed;
    std::vector<std::string> candidates;
  } cases[] = {
      {"build tree or any prefix",
       "/opt/q/bin/",
       "/usr/libexec/quivo",
       {"/opt/q/bin/quivo-gtk", "/opt/q/bin/../libexec/quivo/quivo-gtk",
        "/usr/libexec/quivo/quivo-gtk"}},
      {"folder without a final slash",
       "/opt/q/bin",
       "/usr/libexec/quivo/",
       {"/opt/q/bin/quivo-gtk", "/opt/q/bin/../libexec/quivo/quivo-gtk",
        "/usr/libexec/quivo/quivo-gtk"}},
      {"own folder unknown", std::nullopt, "/usr/libexec/quivo", {"/usr/libexec/quivo/quivo-gtk"}},
      {"own folder relative",
       std::string("bin/"),
       "/usr/libexec/quivo",
       {"/usr/libexec/quivo/quivo-gtk"}},
      {"nothing known for sure", std::nullopt, "libexec/quivo", {}},
      {"nothing known at all", std::nullopt, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BoxProgramCandidates(c.directory, c.installed, "quivo-gtk"), c.candidates);
  }
}

TEST(GraphicalBoxOrder, TheDesktopsOwnToolkitFirst) {
  const std::array<const char*, 2> qtFirst{"quivo-qt", "quivo-gtk"};
  const std::array<const char*, 2> gtkFirst{"quivo-gtk", "quivo-qt"};
  const struct {
    const char* desktops;  // XDG_CURRENT_DESKTOP
    std::array<const char*, 2> order;
  } cases[] = {
      {"KDE", qtFirst},
      {"LXQt", qtFirst},
      {"kde", qtFirst},
      {"LXQT", qtFirst},
      {"X-Custom:KDE", qtFirst},
      {"KDE:X-Custom", qtFirst},
      {"GNOME:LXQt", qtFirst},
      {"GNOME", gtkFirst},
      {"ubuntu:GNOME", gtkFirst},
      {"XFCE", gtkFirst},
      {"sway", gtkFirst},
      {"", gtkFirst},
      // Only a whole name counts.
      {"KDEX", gtkFirst},
      {"X-KDE", gtkFirst},
      {"KDE-like", gtkFirst},
      {"LXQt2:Budgie", gtkFirst},
      {":", gtkFirst},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desktops);
    const std::array<const char*, 2> order = GraphicalBoxOrder(c.desktops);
    EXPECT_STREQ(order[0], c.order[0]);
    EXPECT_STREQ(order[1], c.order[1]);
    // A box to keep on top of a Wayland session: GTK's, which can, first.
    const std::array<const char*, 2> onTop = GraphicalBoxOrder(c.desktops, true);
    EXPECT_STREQ(onTop[0], gtkFirst[0]);
    EXPECT_STREQ(onTop[1], gtkFirst[1]);
  }
}

TEST(CatalogDirectoryFor, TheFirstFolderThatIsThereAbsoluteOnly) {
  const struct {
    const char* name;
    std::optional<std::string> directory;
    const char* installed;
    std::set<std::string> folders;  // what exists
    std::string found;
  } cases[] = {
      {"build tree", "/b/", "/usr/share/locale", {"/b/locale", "/usr/share/locale"}, "/b/locale"},
      {"another prefix",
       "/opt/q/bin/",
       "/usr/share/locale",
       {"/opt/q/bin/../share/locale", "/usr/share/locale"},
       "/opt/q/bin/../share/locale"},
      {"where it was installed",
       "/tmp/alone/",
       "/usr/share/locale",
       {"/usr/share/locale"},
       "/usr/share/locale"},
      {"own folder unknown",
       std::nullopt,
       "/usr/share/locale",
       {"/usr/share/locale", "locale"},
       "/usr/share/locale"},
      {"nothing there", "/tmp/alone/", "/usr/share/locale", {}, ""},
      {"relative installation", std::nullopt, "share/locale", {"share/locale"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto exists = [&c](const std::string& path) { return c.folders.count(path) > 0; };
    EXPECT_EQ(CatalogDirectoryFor(c.directory, c.installed, exists), c.found);
  }
}

// --- the box's program's reply ---------------------------------------------------

TEST(AnswerOf, OnlyAButtonTheBoxHas) {
  const struct {
    const char* text;
    uint32_t style;
    std::optional<int> button;
  } cases[] = {
      {"1", kMbOk, kIdOk},
      {"7", kMbOk, std::nullopt},
      {"7", kMbYesNo, kIdNo},
      {"6", kMbYesNo | kMbIconQuestion | kMbTopmost, kIdYes},
      {"2", kMbYesNo, std::nullopt},
      {"2", kMbYesNoCancel, kIdCancel},
      {"3", kMbAbortRetryIgnore, kIdAbort},
      {"4", kMbRetryCancel, kIdRetry},
      // The "program fail" box has OK alone.
      {"1", kMbOk | kMbIconStop, kIdOk},
      {"2", kMbOk | kMbIconStop, std::nullopt},
      // Anything that is not a plain number.
      {"99999999999999999999", kMbYesNo, std::nullopt},
      {"4294967302", kMbYesNo, std::nullopt},
      {"-1", kMbYesNo, std::nullopt},
      {"0", kMbYesNo, std::nullopt},
      {"", kMbOk, std::nullopt},
      {" 1", kMbOk, std::nullopt},
      {"1 ", kMbOk, std::nullopt},
      {"1x", kMbOk, std::nullopt},
      {"+1", kMbOk, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" style " + std::to_string(c.style));
    EXPECT_EQ(protocol::AnswerOf(c.text, box::ModelOf(c.style)), c.button);
  }
}

// The reply as the program writes it, read back record by record: no more
// than protocol::kReplyLimit bytes are ever taken in.
TEST(ReplyReader, RecordsWithinTheLimit) {
  using Result = protocol::ReplyReader::Result;
  const std::string fill(protocol::kReplyLimit - 4, 'x');
  const struct {
    const char* name;
    std::string reply;
    std::vector<std::string> records;  // kind and text
    Result last;
  } cases[] = {
      {"version and answer",
       std::string("Mquivo-box 2\0A6\0", 16),
       {"Mquivo-box 2", "A6"},
       Result::kEnd},
      {"a record cut short", std::string("Mquivo-box 2\0A6", 15), {"Mquivo-box 2"}, Result::kEnd},
      {"an empty record", std::string("\0", 1), {std::string(1, '\0')}, Result::kEnd},
      {"nothing", "", {}, Result::kEnd},
      {"just at the limit", "M" + fill + std::string("\0A\0", 3), {"M" + fill, "A"}, Result::kEnd},
      {"a record past the limit",
       "M" + fill + std::string("\0A12", 4) + "\0",
       {"M" + fill},
       Result::kTooLong},
      {"no end at all", std::string(3 * protocol::kReplyLimit, 'M'), {}, Result::kTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Big enough for every reply here, so the writer never waits.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 16);
    ASSERT_EQ(write(fds[1], c.reply.data(), c.reply.size()), static_cast<ssize_t>(c.reply.size()));
    close(fds[1]);
    protocol::ReplyReader reader(fds[0]);
    protocol::Record record;
    std::vector<std::string> records;
    Result result;
    while ((result = reader.Next(record)) == Result::kRecord) {
      records.push_back(std::string(1, record.kind) + record.text);
    }
    close(fds[0]);
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(result, c.last);
  }
}

// --- the time left ------------------------------------------------------------

TEST(SecondsLeft, RoundedUpBeforeTheDeadline) {
  // Nanoseconds of the steady clock.
  constexpr int64_t kSecond = 1'000'000'000;
  const struct {
    int64_t deadline, now;
    int left;
  } cases[] = {
      {31 * kSecond, kSecond / 10, 31},  // asked for early in a second
      {31 * kSecond, kSecond + 1, 30},   // the box took a second to appear
      {10 * kSecond, 10 * kSecond, 0},   // the deadline
      {10 * kSecond, 11 * kSecond, 0},   // past it
      {10 * kSecond, 9 * kSecond, 1},
      // The last second of a box that is still up is not "0 s".
      {10 * kSecond, 9 * kSecond + 1, 1},
      {10 * kSecond, 10 * kSecond - 1, 1},
      {10 * kSecond, 8 * kSecond - 1, 3},
      {(int64_t{1} << 62), 0, 2147483647},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.deadline) + " at " + std::to_string(c.now));
    const auto at = [](int64_t count) {
      return box::Clock::time_point(std::chrono::nanoseconds(count));
    };
    EXPECT_EQ(box::SecondsLeft(at(c.deadline), at(c.now)), c.left);
  }
}

}  // namespace
}  // namespace quivo::platform
