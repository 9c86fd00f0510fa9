// The Windows platform file under Wine, run with the ANSI code page 932 and
// with 1252: quivo's text is UTF-8 inside whichever the system has.
#include <gtest/gtest.h>
#include <windows.h>
#include <wtsapi32.h>

#include <filesystem>
#include <fstream>

#include "cmdline/tokenizer.h"
#include "driver/driver.h"
#include "platform/platform.h"
#include "platform/windows/console_session.h"

namespace quivo::platform {
namespace {

using quivo::ProgramName;

// 表 and ソ: in code page 932 their second byte is a backslash.
const std::string kHyo = "表";
const std::string kSo = "ソ";

TEST(Win32Text, CharactersAreWholeUtf8Sequences) {
  EXPECT_EQ(CharLength(kHyo, 0), 3u);
  EXPECT_EQ(CharLength("a" + kSo, 1), 3u);
  EXPECT_EQ(CharLength("😀", 0), 4u);
  EXPECT_EQ(CharLength("\xE8\xA1", 0), 1u);  // a sequence cut off at the end
  EXPECT_EQ(CharLength("\x95\x5c", 0), 1u);  // code page 932 bytes are no UTF-8
  EXPECT_EQ(CharLength("\x41", 0), 1u);
}

TEST(Win32Text, LowercaseChangesTheCapitalsOfTheJapaneseMappingOnEverySystem) {
  const struct {
    const char* name;
    std::string text;
    std::string lower;
  } cases[] = {
      {"ASCII", "-YESNO", "-yesno"},
      {"full-width A, Z", "ＡＺ", "ａｚ"},
      {"Greek Alpha, Omega", "ΑΩ", "αω"},
      {"Cyrillic A, Yo, N, O, Ya", "АЁНОЯ", "аёноя"},
      {"katakana A", "ア", "ア"},
      {"kanji", kHyo + kSo, kHyo + kSo},
      // Only what a Japanese system lowercases: not Latin-1 or Armenian.
      {"others kept", "ÉԱ", "ÉԱ"},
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
      {"C:\\tools\\" + kHyo, kHyo},
      {"C:\\tools\\Ｑ＼✓.EXE", "ｑ＼✓"},  // a full-width backslash is no separator
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstArgument);
    EXPECT_EQ(ProgramName(c.firstArgument), c.name);
  }
}

// The system's encodings a message file may come in, into UTF-8.
TEST(DecodeText, IntoUtf8) {
  const UINT codePage = GetACP();
  ASSERT_TRUE(codePage == 932 || codePage == 1252) << "started with code page " << codePage;
  const struct {
    const char* name;
    TextEncoding encoding;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"UTF-8 stays", TextEncoding::kUtf8, "上書き ✓", "上書き ✓"},
      {"UTF-16LE", TextEncoding::kUtf16Le,
       std::string("\x0A\x4E\xF8\x66\x13\x27\x3D\xD8\x00\xDE", 10), "上書✓😀"},
      {"UTF-16BE", TextEncoding::kUtf16Be,
       std::string("\x4E\x0A\x66\xF8\x27\x13\xD8\x3D\xDE\x00", 10), "上書✓😀"},
      {"UTF-16 lone surrogate", TextEncoding::kUtf16Le,
       std::string("a\0\0\xD8"
                   "b\0",
                   6),
       "a\uFFFDb"},
      {"UTF-16 odd last byte", TextEncoding::kUtf16Le, std::string("a\0b", 3), "a\uFFFD"},
      {"the ANSI code page", TextEncoding::kSystem,
       codePage == 932 ? "\x8f\xe3\x8f\x91\x82\xab \x95\x5c" : "caf\xe9 \x80",
       codePage == 932 ? "上書き 表" : "café €"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "kept:" + c.bytes;
    DecodeText(text, 5, c.encoding);
    EXPECT_EQ(text, "kept:" + c.text);
  }
}

// A message file's text on Windows, whichever the ANSI code page: UTF-16LE
// without a mark, as `cmd /u` writes it, is read as such, and a NUL, which
// would end the system box's text, is shown as U+FFFD with all that follows.
TEST(ReadMessageFile, UnmarkedUtf16LeAndNuls) {
  const UINT codePage = GetACP();
  const struct {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"cmd /u echo", std::string("h\0i\0 \0\x13\x27\r\0\n\0", 12), "hi ✓\n"},
      {"Japanese", std::string("\x0A\x4E\xF8\x66\x4D\x30\r\0\n\0\x0A\x4E", 12), "上書き\n上\n"},
      {"a NUL", std::string("before\0after\r\n", 14), "before\uFFFDafter\n"},
      {"a NUL in the ANSI code page",
       codePage == 932 ? std::string("\x95\x5c\0\x83\x5c", 5) : std::string("caf\xe9\0!", 6),
       codePage == 932 ? "表\uFFFDソ\n" : "café\uFFFD!\n"},
  };
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("quivo-test-" + std::to_string(GetCurrentProcessId()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::binary) << c.bytes;
    const Request r = InterpretCommandLine("quivo -file \"" + path.string() + "\"");
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.presetExitCode, 128);  // read, not failed
  }
  std::filesystem::remove(path);
}

TEST(ErrorText, FromTheSystemTable) {
  std::string text;
  ASSERT_TRUE(ErrorText(ERROR_FILE_NOT_FOUND, text));
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");  // kept as the system returns it
  for (std::size_t pos = 0; pos < text.size(); pos += CharLength(text, pos)) {
    ASSERT_FALSE(static_cast<unsigned char>(text[pos]) >= 0x80 && CharLength(text, pos) == 1)
        << "not UTF-8: " << text;
  }
  EXPECT_FALSE(ErrorText(0x3FFFFFFF, text));
}

// The console session's answer to the message, as the system gives it: only
// a button of a box is an answer; the system's timeout is quivo's.
TEST(ConsoleSession, ResponsesMapToOutcomes) {
  using Kind = BoxOutcome::Kind;
  const struct {
    const char* name;
    bool sent;
    DWORD response;
    Kind kind;
    int button;
  } rows[] = {
      {"OK", true, IDOK, Kind::kAnswered, IDOK},
      {"Cancel", true, IDCANCEL, Kind::kAnswered, IDCANCEL},
      {"Abort", true, IDABORT, Kind::kAnswered, IDABORT},
      {"Retry", true, IDRETRY, Kind::kAnswered, IDRETRY},
      {"Ignore", true, IDIGNORE, Kind::kAnswered, IDIGNORE},
      {"Yes", true, IDYES, Kind::kAnswered, IDYES},
      {"No", true, IDNO, Kind::kAnswered, IDNO},
      {"the system's timeout", true, IDTIMEOUT, Kind::kTimedOut, 0},
      // Asked not to wait, the system says only that it sent the message.
      {"IDASYNC", true, IDASYNC, Kind::kLost, 0},
      {"no button of a box", true, 0, Kind::kLost, 0},
      {"Help", true, IDHELP, Kind::kLost, 0},
      {"not sent", false, 0, Kind::kNotShown, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const BoxOutcome outcome = ConsoleOutcome(row.sent, row.response, ERROR_ACCESS_DENIED);
    EXPECT_EQ(outcome.kind, row.kind);
    EXPECT_EQ(outcome.button, row.button);
    EXPECT_EQ(outcome.reason.empty(), row.kind == Kind::kAnswered || row.kind == Kind::kTimedOut);
  }
}

// A message that could not be sent is told with the system's own reason.
TEST(ConsoleSession, NotSentSaysTheSystemsReason) {
  std::string denied;
  ASSERT_TRUE(ErrorText(ERROR_ACCESS_DENIED, denied));
  while (!denied.empty() && (denied.back() == '\n' || denied.back() == '\r')) denied.pop_back();
  const BoxOutcome outcome = ConsoleOutcome(false, 0, ERROR_ACCESS_DENIED);
  EXPECT_EQ(outcome.reason,
            "this window station is not visible, and the console session could not be asked: " +
                denied + " (error 5)");
}

TEST(VersionText, ComesFromTheStringTable) {
  EXPECT_EQ(VersionText(), "1.50");
}

}  // namespace
}  // namespace quivo::platform
