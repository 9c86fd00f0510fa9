// Hostile input, each with a defined outcome: nothing crashes, hangs or
// reports a failure as an answer.
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "../expected_help.h"
#include "scripted_quivo.h"

namespace quivo::testing {
namespace {

const std::string kConsoleHelp(kConsoleHelpText);
const std::string kBoxHelp(kBoxHelpText);
const std::string kDefaultMessage = "選択して下さい";

struct Row {
  std::string name;
  std::vector<std::string> arguments;
  std::string answer;  // what the scripted box presses (6: Yes)
  int exitCode;
  std::string out;
  std::string err;
  std::optional<std::string> caption = {};  // set: exactly one box, with this caption
  std::optional<std::string> text = {};     // ... and this text
  int limitMs = 2000;
};

class Hostile : public ScriptedQuivo {
 protected:
  void Check(const Row& row, const RunResult& r) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, row.exitCode);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
    EXPECT_LE(r.elapsed.count(), row.limitMs * kSlowdown);
    const auto boxes = Boxes();
    if (row.caption) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, *row.caption);
      if (row.text) {
        EXPECT_EQ(boxes[0].text, *row.text);
      }
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    std::remove(log_.c_str());
  }

  void RunRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) Check(row, Quivo(row.arguments, row.answer));
  }
};

TEST_F(Hostile, BrokenTextOnTheCommandLine) {
  RunRows({
      {"truncated character ends the line",
       {"-yn", "msg\xE3\x81"},
       "6",
       0,
       "",
       "",
       "quivo",
       "msg\xE3\x81"},
      {"truncated character ends a quoted token",
       {"-t", "a b\xE3", "m"},
       "6",
       0,
       "",
       "",
       "a b\xE3",
       "m"},
      {"truncated character ends an option",
       {"-y\xE3"},
       "6",
       128,
       "",
       "quivo コマンドエラー ： -y\xE3\n" + kConsoleHelp + "\n"},
      {"invalid UTF-8 in title and message",
       {"-t", "\xFF\xFE", "\xC0\xAF \xED\xA0\x80"},
       "1",
       0,
       "",
       "",
       "\xFF\xFE",
       "\xC0\xAF \xED\xA0\x80"},
      {"invalid UTF-8 in a file name",
       {"-file", "\xFF"},
       "1",
       128,
       "",
       "",
       "ファイルが見つかりません ： \xFF",
       kBoxHelp},
      {"quote as the last character", {"abc\""}, "1", 0, "", "", "quivo", "abc"},
      // The argument is quoted to survive the line: the message is the quote.
      {"a lone quote argument", {"\""}, "1", 0, "", "", "quivo", "\""},
      {"-t as the last token", {"-yn", "-t"}, "7", 1, "", "", "quivo", kDefaultMessage},
      {"-time as the last token", {"-time"}, "1", 0, "", "", "quivo", kDefaultMessage},
      {"-file as the last token",
       {"-file"},
       "1",
       128,
       "",
       "",
       "ファイルが見つかりません ： ",
       kBoxHelp},
      {"format directives are text",
       {"-t", "%s%n%x", "%s%n%x"},
       "1",
       0,
       "",
       "",
       "%s%n%x",
       "%s%n%x"},
      {"format directives in an option",
       {"-%n%s"},
       "1",
       128,
       "",
       "quivo コマンドエラー ： -%n%s\n" + kConsoleHelp + "\n"},
  });
}

TEST_F(Hostile, HugeCommandLines) {
  // About 1 MB in 8,192 arguments: Linux refuses a single one over 128 KiB.
  std::vector<std::string> words(8192, std::string(127, 'w'));
  std::string message;
  for (const std::string& w : words) message += (message.empty() ? "" : " ") + w;
  std::vector<std::string> options(10000, "-yn");
  options.push_back("end");
  RunRows({
      {"1 MB of message words", words, "6", 0, "", "", "quivo", message},
      {"10,000 options", options, "7", 1, "", "", "quivo", "end"},
  });
}

TEST_F(Hostile, TimeoutNumbers) {
  RunRows({
      {"10 digits wrap to 10 s", {"-time", "4294967306", "x"}, "6", 0, "", "", "quivo", "x"},
      {"20 digits", {"-time", "99999999999999999999", "x"}, "6", 0, "", "", "quivo", "x"},
      {"-time 0 is no limit", {"-top", "-time", "0", "x"}, "6", 0, "", "", "quivo", "x"},
      {"-time 2147483647", {"-time", "2147483647", "x"}, "6", 0, "", "", "quivo", "x"},
      {"a value that wraps negative is an error",
       {"-time", "2147483648", "more"},
       "6",
       128,
       "",
       "",
       "quivo -time パラメータエラー",
       kBoxHelp},
  });
}

TEST_F(Hostile, MessageFiles) {
  const std::string empty = dir_.Write("empty", "");
  const std::string ctrlZ = dir_.Write("ctrl-z", "\x1a");
  const std::string nul = dir_.Write("nul", std::string("a\0b\r\n", 5));
  const std::string big = dir_.Write("big", std::string(20 << 20, 'b'));
  const std::string tooBig = dir_.Write("too-big", std::string((64 << 20) + 1, 'c'));
  const std::string socketPath = dir_.Socket("socket");

  RunRows({
      {"empty file", {"-file", empty}, "1", 0, "", "", "quivo", kDefaultMessage},
      {"only Ctrl-Z", {"-file", ctrlZ}, "1", 0, "", "", "quivo", kDefaultMessage},
      {"NUL bytes kept on the console",
       {"-file", nul, "--help"},
       "1",
       0,
       std::string("a\0b\n\n", 5),
       ""},
      {"NUL bytes handed to the box",
       {"-file", nul},
       "1",
       0,
       "",
       "",
       "quivo",
       std::string("a\0b\n", 4)},
      {"20 MB file",
       {"-file", big},
       "6",
       0,
       "",
       "",
       "quivo",
       std::string(20 << 20, 'b') + "\n",
       5000},
      {"file over the cap",
       {"-file", tooBig},
       "6",
       129,
       "",
       "",
       "ファイル処理エラー ： " + tooBig,
       "File too large",
       5000},
      {"endless file",
       {"-file", "/dev/zero"},
       "6",
       129,
       "",
       "",
       "ファイル処理エラー ： /dev/zero",
       "File too large",
       5000},
      {"socket",
       {"-file", socketPath},
       "6",
       129,
       "",
       "",
       "ファイル処理エラー ： " + socketPath,
       "No such device or address"},
      {"/dev/null", {"-file", "/dev/null"}, "1", 0, "", "", "quivo", kDefaultMessage},
      {"directory",
       {"-file", dir_.Path("")},
       "1",
       128,
       "",
       "",
       "ファイルが見つかりません ： " + dir_.Path(""),
       kBoxHelp},
  });
}

TEST_F(Hostile, ProcessSubstitution) {
  RunSpec spec;
  spec.argv = {"/bin/bash", "-c", "exec \"$0\" -file <(printf 'from\\r\\na pipe') --help", kBinary};
  const RunResult r = RunProcess(spec);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "from\na pipe\n\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Hostile, FileRemovedBetweenTheStatusCheckAndTheOpen) {
#ifdef QUIVO_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime must be the first library loaded";
#endif
  const std::string path = dir_.Write("vanishing", "gone before it is opened\n");
  RunSpec spec;
  spec.environment = {std::string("LD_PRELOAD=") + QUIVO_VANISH};
  const RunResult r = Quivo({"-file", path}, "1", spec);
  EXPECT_EQ(r.exitCode, 129);
  EXPECT_LE(r.elapsed.count(), 2000);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "ファイル処理エラー ： " + path);
  EXPECT_EQ(Boxes()[0].text, "No such file or directory");
}

TEST_F(Hostile, UnreadableFile) {
  if (geteuid() != 0) {
    const std::string secret = dir_.Write("secret", "hidden\n");
    chmod(secret.c_str(), 0);
    const RunResult r = Quivo({"-file", secret}, "1");
    EXPECT_EQ(r.exitCode, 129);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Permission denied");
    return;
  }
  // Root reads everything: drop to an unprivileged user for this one.
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root";
  chmod(dir_.Path("").c_str(), 0755);
  const std::string secret = dir_.Write("secret", "hidden\n");
  chmod(secret.c_str(), 0);
  dir_.Write("boxes.log", "");
  chmod(log_.c_str(), 0666);
  RunSpec spec;
  spec.path = "/usr/bin/setpriv";
  spec.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
               kBinary,   "-file",         secret,          "--help"};
  spec.environment = {"QUIVO_TEST_BOX_LOG=" + log_, "LC_ALL=C.UTF-8"};
  const RunResult r = RunProcess(spec);
  if (r.exitCode == 127 || r.err.find("setpriv") != std::string::npos) {
    GTEST_SKIP() << "cannot run the test binary as an unprivileged user: " << r.err;
  }
  EXPECT_EQ(r.exitCode, 129);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "ファイル処理エラー ： " + secret);
  EXPECT_EQ(Boxes()[0].text, "Permission denied");
}

}  // namespace
}  // namespace quivo::testing
