#include "cmdline/tokenizer.h"

#include <gtest/gtest.h>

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
      {"-t \"\" msg", "", " msg"},       // the empty argument keeps its space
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

}  // namespace
}  // namespace quivo
