#include <errno.h>
#include <gtest/gtest.h>

#include <clocale>
#include <vector>

#include "cmdline/tokenizer.h"
#include "driver/driver.h"
#include "platform/platform.h"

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

// What the tokenizer makes of a rebuilt command line: each argument comes
// back as the one token the shell gave, except where no quoting can do it.
TEST(RawCommandLine, RebuiltLineSplitsBackIntoTheArguments) {
  const struct {
    std::vector<const char*> arguments;
    const char* line;
    std::vector<const char*> tokens;
  } cases[] = {
      {{"-t", "Two words", "msg"}, "quivo -t \"Two words\" msg", {"-t", "Two words", "msg"}},
      {{"-t", "\tx"}, "quivo -t \"\tx\"", {"-t", "\tx"}},
      {{""}, "quivo \"\"", {""}},
      {{"\"quoted\""}, "quivo \"\"quoted\"\"", {"\"quoted\""}},
      {{"\"open"}, "quivo \"\"open\"", {"\"open"}},
      {{"in\"side"}, "quivo in\"side", {"in\"side"}},
      {{"上書き しますか？"}, "quivo \"上書き しますか？\"", {"上書き しますか？"}},
      // These cannot be one token, as on Windows, which has no escape character.
      {{" leading"}, "quivo \" leading\"", {"", "leading\""}},
      {{"say \"hi\" now"}, "quivo \"say \"hi\" now\"", {"--DHELP"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<char*> argv = {const_cast<char*>("/usr/bin/quivo")};
    for (const char* argument : c.arguments) argv.push_back(const_cast<char*>(argument));
    const std::string line = RawCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line, c.line);

    RemainingLine remaining{line};
    EXPECT_EQ(NextToken(remaining), "quivo");
    std::vector<std::string> tokens;
    while (!remaining.Empty()) tokens.push_back(NextToken(remaining));
    EXPECT_EQ(tokens, std::vector<std::string>(c.tokens.begin(), c.tokens.end()));
  }
}

// The program's own texts join the user's in the locale's charset; one "?"
// stands for a character the charset has not.
TEST(BuiltInText, InTheLocalesCharset) {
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

}  // namespace
}  // namespace quivo::platform
