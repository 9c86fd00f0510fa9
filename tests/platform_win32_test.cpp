// The Windows platform file under Wine, with the ANSI code page 932. The
// literals here are code page 932 bytes written out, so the test does not
// depend on how the compiler converts text.
#include <gtest/gtest.h>
#include <windows.h>

#include "cmdline/tokenizer.h"
#include "driver/driver.h"
#include "platform/platform.h"

namespace quivo::platform {
namespace {

using quivo::NextToken;
using quivo::ProgramName;
using quivo::RemainingLine;

// 表 and ソ: their second byte is a backslash.
const std::string kHyo = "\x95\x5c";
const std::string kSo = "\x83\x5c";

TEST(Win32Text, RunsWithCodePage932) {
  ASSERT_EQ(GetACP(), 932u);
}

TEST(Win32Text, DoubleByteCharactersAreStepsOfTwo) {
  EXPECT_EQ(CharLength(kHyo, 0), 2u);
  EXPECT_EQ(CharLength("a" + kSo, 1), 2u);
  EXPECT_EQ(CharLength("\x95", 0), 1u);  // a lead byte cut off at the end
  EXPECT_EQ(CharLength("\x41", 0), 1u);
}

TEST(Win32Text, LowercaseChangesDoubleByteCapitals) {
  const struct {
    const char* name;
    std::string text;
    std::string lower;
  } cases[] = {
      {"ASCII", "-YESNO", "-yesno"},
      {"full-width A, Z", "\x82\x60\x82\x79", "\x82\x81\x82\x9a"},
      {"Greek Alpha, Omega", "\x83\x9f\x83\xb6", "\x83\xbf\x83\xd6"},
      {"Cyrillic A, Yo, N", "\x84\x40\x84\x46\x84\x4e", "\x84\x70\x84\x76\x84\x7e"},
      // Small o comes after the unused trail byte 0x7F; Ya is the last.
      {"Cyrillic O, Ya", "\x84\x4f\x84\x60", "\x84\x80\x84\x91"},
      // A trail byte that looks like a capital letter stays: ア is 83 41.
      {"katakana A", "\x83\x41", "\x83\x41"},
      {"kanji with backslash", kHyo, kHyo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Lowercase(c.text), c.lower);
  }
}

TEST(ProgramName, CutAfterTheLastBackslashOnly) {
  const struct {
    std::string firstArgument;
    std::string name;
  } cases[] = {
      {"C:\\TOOLS\\QUIVO.EXE", "quivo"},
      {"D:\\bin\\Quivo.Exe", "quivo"},
      {"..\\tools\\quivo", "quivo"},
      {"a/b/quivo", "a/b/quivo"},  // a forward slash is an ordinary character
      {"C:\\" + kHyo + kSo + "\\quivo.exe", "quivo"},
      {"C:\\tools\\" + kHyo, kHyo},  // its second byte is no separator
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstArgument);
    EXPECT_EQ(ProgramName(c.firstArgument), c.name);
  }
}

TEST(ErrorText, FromTheSystemTable) {
  std::string text;
  ASSERT_TRUE(ErrorText(ERROR_FILE_NOT_FOUND, text));
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");  // kept as the system returns it
  EXPECT_FALSE(ErrorText(0x3FFFFFFF, text));
}

TEST(VersionText, ComesFromTheStringTable) {
  EXPECT_EQ(VersionText(), "1.50");
}

}  // namespace
}  // namespace quivo::platform
