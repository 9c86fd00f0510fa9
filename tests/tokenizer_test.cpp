#include "cmdline/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quivo {
namespace {

struct TokenCase {
  const char* remaining;
  const char* token;
  const char* rest;
};

TEST(NextToken, TakesOneTokenFromTheFront) {
  const TokenCase cases[] = {
      {"-yn   Continue?", "-yn", "Continue?"},
      {"-t \"Two words\" -yn", "-t", "\"Two words\" -yn"},
      {"\"Two words\" -yn", "Two words", "-yn"},
      {"\"OneWord\" rest", "OneWord", "rest"},
      {"\"open quote with no end", "open quote with no end", ""},
      {"\"a b\"c d", "--DHELP", ""},
      {"\"\" rest", "", "rest"},
      {"\" leading space\"", "", "leading space\""},
      {"ab\"cd ef", "ab\"cd", "ef"},
      {"-yn\ttext", "-yn\ttext", ""},
      // Only a space may follow a closing quote; a tab makes the marker.
      {"\"a b\"\tc", "--DHELP", ""},
      // All white space after the separating space goes.
      {"a \t\n\v\f\r b", "a", "b"},
      {"", "", ""},
      {"\"", "", ""},
      {"\"\"", "", ""},
      {"\"x\"", "x", ""},
      {"a\"b\" c", "a\"b\"", "c"},
      // A quoted token keeps inner quotes between its first and last character.
      {"\"say \"hi\" now\"", "--DHELP", ""},
      {"\"C:\\Program Files\\quivo.exe\" -yn Go?", "C:\\Program Files\\quivo.exe", "-yn Go?"},
      // Multibyte: whole UTF-8 characters, the full-width space is no separator.
      {"確認\u3000です 続き", "確認\u3000です", "続き"},
      {"\"上書き します\" -yn", "上書き します", "-yn"},
      // A character cut off at the very end is kept and nothing past it read.
      {"\"abc\xE3\x81", "abc\xE3\x81", ""},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.remaining);
    RemainingLine line{std::string(c.remaining)};
    EXPECT_EQ(NextToken(line), c.token);
    EXPECT_EQ(line.View(), c.rest);
  }
}

TEST(NextToken, EmptyLineStaysEmpty) {
  RemainingLine line;
  EXPECT_EQ(NextToken(line), "");
  EXPECT_EQ(NextToken(line), "");
  EXPECT_TRUE(line.Empty());
}

TEST(RemainingLine, PutBackPrependsTokenAndSpace) {
  struct Case {
    const char* line;
    const char* putBack;
    const char* expected;
  } cases[] = {
      {"-t \"\" msg", "", "msg"},        // an empty argument is put back as nothing
      {"-t -yn msg", "-yn", "-yn msg"},  // an option after -t is read next
      {"-t", "", ""},                    // nothing left: just the argument
      {"-t \"a\"b", "--DHELP", "--DHELP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RemainingLine line{std::string(c.line)};
    NextToken(line);
    NextToken(line);
    line.PutBack(c.putBack);
    EXPECT_EQ(line.View(), c.expected);
  }
}

TEST(RemainingLine, PutBackOfALongerTokenRebuildsTheLine) {
  RemainingLine line{std::string("rest")};
  line.PutBack("-longer-than-what-was-consumed");
  EXPECT_EQ(line.View(), "-longer-than-what-was-consumed rest");
}

// Arguments that a shell has split are taken whole, put back whole, and
// joined by one space when they become the message.
TEST(NextToken, ArgumentsAreTakenWhole) {
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> tokens;  // taken in turn
    const char* putBack;              // then put back, unless null
    const char* text;                 // what is left
  } cases[] = {
      {{"-t", "Two words", "-yn"}, {"-t"}, nullptr, "Two words -yn"},
      {{"\"a b\"c", "d"}, {"\"a b\"c"}, nullptr, "d"},
      {{"say \"hi\" now"}, {"say \"hi\" now"}, nullptr, ""},
      {{" leading", "x"}, {" leading"}, nullptr, "x"},
      {{"", "rest"}, {""}, nullptr, "rest"},
      {{"-yn\ttext", "a  b", ""}, {"-yn\ttext"}, nullptr, "a  b "},
      {{"-t", "-yn", "msg"}, {"-t", "-yn"}, "-yn", "-yn msg"},
      {{"-t", "", "msg"}, {"-t", ""}, "", "msg"},  // an empty argument is put back as nothing
      {{"-t"}, {"-t", ""}, "", ""},
      {{"-t", "-yn"}, {"-t", "-yn"}, "-yn", "-yn"},
      {{}, {"", ""}, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    RemainingLine line{c.arguments};
    EXPECT_FALSE(line.IsRawLine());
    for (const std::string& token : c.tokens) EXPECT_EQ(NextToken(line), token);
    if (c.putBack != nullptr) line.PutBack(c.putBack);
    EXPECT_EQ(line.Text(), c.text);
  }
}

TEST(RemainingLine, StartsWithLooksAtTheNextTokenOnly) {
  const struct {
    RemainingLine line;
    bool option;
  } cases[] = {
      {RemainingLine{std::string("-yn msg")}, true},
      {RemainingLine{std::string("msg -yn")}, false},
      {RemainingLine{std::string()}, false},
      {RemainingLine{std::vector<std::string>{"-yn", "msg"}}, true},
      {RemainingLine{std::vector<std::string>{"", "-yn"}}, false},
      {RemainingLine{std::vector<std::string>{" -yn"}}, false},
      {RemainingLine{std::vector<std::string>{}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.Text());
    EXPECT_EQ(c.line.StartsWith('-'), c.option);
  }
}

TEST(RemainingLine, AssignAndClearKeepTheForm) {
  for (RemainingLine line :
       {RemainingLine{std::string("a b")}, RemainingLine{std::vector<std::string>{"a", "b"}}}) {
    const bool raw = line.IsRawLine();
    SCOPED_TRACE(raw ? "raw line" : "arguments");
    line.Assign("usage \"text\"");
    EXPECT_EQ(line.IsRawLine(), raw);
    EXPECT_EQ(line.Text(), "usage \"text\"");
    EXPECT_EQ(NextToken(line), raw ? "usage" : "usage \"text\"");
    line.Clear();
    EXPECT_TRUE(line.Empty());
    EXPECT_EQ(line.IsRawLine(), raw);
  }
}

}  // namespace
}  // namespace quivo
