// The built command end to end: console output byte for byte, exit codes,
// and the scripted box for everything a box would show.
#include <gtest/gtest.h>

#include "../expected_help.h"
#include "../locales.h"
#include "scripted_quivo.h"

namespace quivo::testing {
namespace {

const std::string kConsoleHelp(kConsoleHelpText);
const std::string kBoxHelp(kBoxHelpText);

TEST_F(ScriptedQuivo, ConsoleOutputByteForByte) {
  const std::string notes = dir_.Write("notes.txt", "line one\r\nline two");
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--help"}, 0, kConsoleHelp + "\n", ""},
      {{"-yn", "-HELP", "ignored"}, 0, kConsoleHelp + "\n", ""},
      {{"--version"}, 0, "quivo 1.50\n", ""},
      {{"-yn", "--version", "ignored"}, 0, "quivo 1.50\n", ""},
      {{"-x"}, 128, "", "quivo コマンドエラー ： -x\n" + kConsoleHelp + "\n"},
      {{"-yn", "-Ｘ%s%n"}, 128, "", "quivo コマンドエラー ： -ｘ%s%n\n" + kConsoleHelp + "\n"},
      // A message file outranks the usage text that a later option asks for.
      {{"-file", notes, "--help"}, 0, "line one\nline two\n\n", ""},
      {{"-file", notes, "-x"}, 128, "", "quivo コマンドエラー ： -x\nline one\nline two\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const RunResult r = Quivo(c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(Boxes().empty());
  }
}

TEST_F(ScriptedQuivo, ProgramNameComesFromTheFirstArgument) {
  RunSpec spec;
  spec.path = kBinary;
  spec.argv = {"/opt/tools/MyAsk.EXE", "--help"};
  const RunResult r = RunProcess(spec);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.substr(0, 20), "\n myask\t: Display Si");
  EXPECT_NE(r.out.find("Please use 'myask --help | more'"), std::string::npos);
}

// In the double-byte locales an option's second byte may be an ASCII
// letter: the unknown option is named as it was given, not lowercased
// inside its characters.
TEST_F(ScriptedQuivo, OptionsAreLowercasedByTheLocalesCharacters) {
  if (const std::string missing = MissingLocales({"zh_TW.BIG5", "zh_CN.GBK"}); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const struct {
    const char* locale;
    std::string option;
    std::string line;  // the error title, in the locale's charset
  } cases[] = {
      // 乙 (A4 41), not 兀 (A4 61); the title's katakana are not in BIG5.
      {"zh_TW.BIG5", "-\xA4\x41", "quivo ??????? \xA1\x47 -\xA4\x41\n"},
      // 丄 (81 41), not 乤 (81 61).
      {"zh_CN.GBK", "-\x81\x41",
       "quivo \xA5\xB3\xA5\xDE\xA5\xF3\xA5\xC9\xA5\xA8\xA5\xE9\xA9\x60 \xA3\xBA -\x81\x41\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    RunSpec spec;
    spec.path = kBinary;
    spec.argv = {"quivo", "-YN", c.option, "msg"};
    spec.environment = {std::string("LC_ALL=") + c.locale, "QUIVO_TEST_BOX_LOG=" + log_};
    const RunResult r = RunProcess(spec);
    EXPECT_EQ(r.exitCode, 128);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.line);
    EXPECT_TRUE(Boxes().empty());
  }
}

// What `cmd /u` writes, UTF-16LE without a mark, reaches the box and the
// console as text.
TEST_F(ScriptedQuivo, Utf16LeWithoutAMark) {
  std::string unmarked;
  for (const char16_t unit : std::u16string_view(u"上書き ✓\r\nsecond\r\n")) {
    unmarked.push_back(static_cast<char>(unit & 0xFF));
    unmarked.push_back(static_cast<char>(unit >> 8));
  }
  const std::string path = dir_.Write("text", unmarked);
  const RunResult r = Quivo({"-file", path});
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "上書き ✓\nsecond\n");
  const RunResult console = Quivo({"-file", path, "--help"});
  EXPECT_EQ(console.exitCode, 0);
  EXPECT_EQ(console.out, "上書き ✓\nsecond\n\n");
}

TEST_F(ScriptedQuivo, BoxAnswersBecomeExitCodes) {
  const struct {
    std::vector<std::string> arguments;
    std::string answer;
    int exitCode;
  } cases[] = {
      {{"-ync", "msg"}, "1", 0},
      {{"-ync", "msg"}, "6", 0},
      {{"-ync", "msg"}, "4", 0},
      {{"-ync", "msg"}, "7", 1},
      {{"-ync", "msg"}, "5", 1},
      {{"-ync", "msg"}, "2", 2},
      {{"-ync", "msg"}, "3", 2},
      {{"-ync", "msg"}, "0", 128},
      // Mode Show: the answer is ignored.
      {{"--dhelp"}, "7", 0},
      {{"--dhelp"}, "2", 0},
      {{"--dhelp"}, "0", 0},
      {{"-file", "missing"}, "1", 128},
      {{"-file", "missing"}, "7", 128},
      {{"-time", "soon", "more"}, "6", 128},
      // What a script relies on: No is 1, whatever the title and message hold.
      {{"-yn", "-t", "Delete \"old.dat\"", "Really delete it?"}, "7", 1},
      {{"-t", "", "-yn", "Delete everything?"}, "7", 1},
      {{"-time", "", "-yn", "Delete everything?"}, "7", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back() + " answered " + c.answer);
    const RunResult r = Quivo(c.arguments, c.answer);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(ScriptedQuivo, BoxShowsWhatTheCommandLineAsked) {
  const std::string file = dir_.Write("%s%n%x", "%s%n%x in a file\n");
  const std::string quoted = dir_.Write("quoted", "\"in quotes\"");
  const struct {
    std::vector<std::string> arguments;
    unsigned style;
    std::string caption;
    std::string text;
  } cases[] = {
      {{}, 0x40, "quivo", "選択して下さい"},
      {{"-yn", "-t", "確認", "上書きしますか？"}, 0x24, "確認", "上書きしますか？"},
      {{"-top", "-stop", "-rc", "Two", "words"}, 0x40025, "だめ！！", "Two words"},
      {{"-top", "-time", "30", "x"}, 0x40, "quivo", "x"},
      {{"-t", "%s%n%x", "%d%n%s"}, 0x40, "%s%n%x", "%d%n%s"},
      {{"-file", file}, 0x40, "quivo", "%s%n%x in a file\n"},
      // A message file loses its leading quote as it does on Windows.
      {{"-file", quoted}, 0x40, "quivo", "in quotes\"\n"},
      {{"-file", dir_.Path("%s%n")},
       0x40,
       "ファイルが見つかりません ： " + dir_.Path("%s%n"),
       kBoxHelp},
      {{"--dhelp"}, 0x40, "quivo コマンド情報", kBoxHelp},
      {{"-yn", "-time", "soon", "more"}, 0x40, "quivo -time パラメータエラー", kBoxHelp},
      {{"-t", "Tab\there", "a\tb"}, 0x40, "Tab\there", "a\tb"},
      {{"-yn", "-t", "Delete \"old.dat\"", "Really delete it?"},
       0x24,
       "Delete \"old.dat\"",
       "Really delete it?"},
      {{"-t", "", "msg"}, 0x40, "quivo", "msg"},
      {{"-t", "", "-yn", "q"}, 0x24, "quivo", "q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    std::remove(log_.c_str());
    Quivo(c.arguments);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, "box");
    EXPECT_EQ(boxes[0].style, c.style);
    EXPECT_EQ(boxes[0].caption, c.caption);
    EXPECT_EQ(boxes[0].text, c.text);
  }
}

TEST_F(ScriptedQuivo, FileErrorsInTheBox) {
  const RunResult r = Quivo({"-yn", "-time", "30", "-file", "/dev/zero"}, "6");
  EXPECT_EQ(r.exitCode, 129);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "ファイル処理エラー ： /dev/zero");
  EXPECT_EQ(boxes[0].text, "File too large");
  EXPECT_EQ(boxes[0].style, 0x24u);  // the earlier -yn stays
}

TEST_F(ScriptedQuivo, TimeoutEndsWith255WhileTheBoxIsUp) {
  const RunResult r = Quivo({"-yn", "-time", "1", "msg"}, "never");
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_GE(r.elapsed.count(), 1000);
  EXPECT_LE(r.elapsed.count(), 2400 * kSlowdown);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(ScriptedQuivo, LostBoxEndsWithThePresetCode) {
  EXPECT_EQ(Quivo({"-yn", "msg"}, "lose").exitCode, 128);
  EXPECT_EQ(Quivo({"--dhelp"}, "lose").exitCode, 0);
}

TEST_F(ScriptedQuivo, ClosedOrBrokenStreamsChangeNothing) {
  RunSpec closedOut;
  closedOut.closeStdout = true;
  EXPECT_EQ(Quivo({"--help"}, "1", closedOut).exitCode, 0);
  RunSpec closedErr;
  closedErr.closeStderr = true;
  EXPECT_EQ(Quivo({"-x"}, "1", closedErr).exitCode, 128);

  // A message file opened while descriptor 2 was closed must not become
  // standard error: the text still goes to the box.
  const std::string notes = dir_.Write("notes.txt", "from the file\n");
  RunSpec bothClosed;
  bothClosed.closeStdout = true;
  bothClosed.closeStderr = true;
  EXPECT_EQ(Quivo({"-file", notes}, "6", bothClosed).exitCode, 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "from the file\n");

  // The reader goes away before the text is written: no death by SIGPIPE.
  const std::string big = dir_.Write("big.txt", std::string(1 << 20, 'x'));
  RunSpec pipe;
  pipe.argv = {"/bin/bash", "-c",
               "\"$0\" -file \"$1\" --help | head -c 1 >/dev/null; echo \"${PIPESTATUS[0]}\"",
               kBinary, big};
  const RunResult r = RunProcess(pipe);
  EXPECT_EQ(r.out, "0\n");
}

// quivo starts no thread for its box: where no thread's stack would fit,
// the box is still shown and answered.
TEST_F(ScriptedQuivo, NoThreadIsNeededForTheBox) {
#ifdef QUIVO_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
  // Room for the program, not for a thread's stack.
  RunSpec spec;
  spec.addressSpaceLimit = 12L << 20;
  const RunResult help = Quivo({"--help"}, "1", spec);
  ASSERT_EQ(help.exitCode, 0) << "the limit is too tight for the program itself";
  const RunResult r = Quivo({"-yn", "msg"}, "6", spec);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, "box");
}

// Where nothing could be started to show the box, the "program fail" box
// stands in its place, and the code is the execution error's, whatever the
// mode.
TEST_F(ScriptedQuivo, ProgramFailStandsInForTheBox) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"-yn", "msg"}, {"--dhelp"}}) {
    SCOPED_TRACE(arguments[0]);
    std::remove(log_.c_str());
    const RunResult r = Quivo(arguments, "program-fail");
    EXPECT_EQ(r.exitCode, 129);
    EXPECT_EQ(r.err, "");
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, "fail");
  }
}

}  // namespace
}  // namespace quivo::testing
