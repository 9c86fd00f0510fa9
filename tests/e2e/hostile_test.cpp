// Hostile input, each with a defined outcome: nothing crashes, hangs or
// reports a failure as an answer.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "../expected_help.h"
#include "protocol/protocol.h"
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
  long addressSpaceLimit = 0;  // bytes; 0: none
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
    for (const Row& row : rows) {
#ifdef QUIVO_SANITIZED
      // The sanitizers reserve more address space than such a limit leaves.
      if (row.addressSpaceLimit > 0) continue;
#endif
      RunSpec spec;
      spec.addressSpaceLimit = row.addressSpaceLimit;
      Check(row, Quivo(row.arguments, row.answer, spec));
    }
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
      // Quotes in an argument are the user's text, shown as they are.
      {"quote as the last character", {"abc\""}, "1", 0, "", "", "quivo", "abc\""},
      {"a lone quote argument", {"\""}, "1", 0, "", "", "quivo", "\""},
      {"quotes in title and message",
       {"-yn", "-t", "Delete \"old.dat\"", "Really delete \"it\"?"},
       "7",
       1,
       "",
       "",
       "Delete \"old.dat\"",
       "Really delete \"it\"?"},
      {"a closing quote followed by more text",
       {"-yn", "-t", "\"a b\"c", "\"x\"y", "z"},
       "7",
       1,
       "",
       "",
       "\"a b\"c",
       "\"x\"y z"},
      {"an argument that starts with a space",
       {"-yn", "-t", " indented", " message"},
       "7",
       1,
       "",
       "",
       " indented",
       " message"},
      // An empty option argument does not end the options.
      {"empty title",
       {"-t", "", "-yn", "Delete everything?"},
       "7",
       1,
       "",
       "",
       "quivo",
       "Delete everything?"},
      {"empty -title",
       {"-title", "", "-yn", "Delete everything?"},
       "7",
       1,
       "",
       "",
       "quivo",
       "Delete everything?"},
      {"empty -time",
       {"-time", "", "-yn", "Delete everything?"},
       "7",
       1,
       "",
       "",
       "quivo",
       "Delete everything?"},
      // One that starts with a minus is put back and read as an option.
      {"an option after -t", {"-t", "-yn", "msg"}, "7", 1, "", "", "quivo", "msg"},
      {"an unknown option after -t",
       {"-t", "-\"x\"", "msg"},
       "6",
       128,
       "",
       "quivo コマンドエラー ： -\"x\"\n" + kConsoleHelp + "\n"},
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
  std::string lines;
  for (int i = 0; i < 400000; ++i) lines += std::string(99, 'x') + "\n";
  const std::string forty = dir_.Write("40MB.txt", lines);
  lines = {};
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
      // The message cannot be held: a file error with the system's text,
      // never the end of the process.
      {"40 MB file in 100 MB of address space",
       {"-ok", "-file", forty},
       "1",
       129,
       "",
       "",
       "ファイル処理エラー ： " + forty,
       "Cannot allocate memory",
       5000,
       100'000'000},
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

// --- a box's program that cannot be trusted --------------------------------

constexpr const char* kReal = QUIVO_REAL;
const std::string kNoTerminal = ", and there is no terminal to ask on";
// The box that nobody saw, named by its message.
const std::string kBoxM = "; the box: \"m\"";

// The start of a box's program of the test's making: `record TEXT` sends one
// record of the reply (a kind byte and text).
const std::string kProgramStart =
    "#!/bin/sh\n"
    "reply=$2\n"
    "record() { printf '%s\\000' \"$1\" >&\"$reply\"; }\n";
const std::string kVersion = "record 'Mquivo-box 2'\n";

// A copy of the real quivo with a box's program of the test's own beside it,
// run with a display named and no terminal: what the program replies is all
// quivo has to go on.
class BoxProgram : public ::testing::Test {
 protected:
  // Writes `body` as the program `path` (in the test's folder).
  std::string Program(const std::string& path, const std::string& body) {
    std::filesystem::create_directories(std::filesystem::path(dir_.Path(path)).parent_path());
    const std::string program = dir_.Write(path, kProgramStart + body);
    chmod(program.c_str(), 0755);
    return program;
  }

  std::string Quivo(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(dir_.Path(path)).parent_path());
    std::filesystem::copy_file(kReal, dir_.Path(path),
                               std::filesystem::copy_options::overwrite_existing);
    return dir_.Path(path);
  }

  RunResult Run(const std::string& quivo, const std::vector<std::string>& arguments) {
    RunSpec spec;
    spec.argv = {quivo};
    spec.argv.insert(spec.argv.end(), arguments.begin(), arguments.end());
    spec.environment = {"DISPLAY=:1999", "LC_ALL=C.UTF-8"};
    spec.unset = {"WAYLAND_DISPLAY", "LANGUAGE"};
    spec.newSession = true;
    spec.killAfter = std::chrono::milliseconds(10000);
    return RunProcess(spec);
  }

  // Whether the program that wrote its process id to `pidFile` still runs.
  bool StillRuns(const std::string& pidFile) {
    std::ifstream in(pidFile);
    pid_t pid = 0;
    if (!(in >> pid) || pid <= 0) return false;
    return kill(pid, 0) == 0 || errno != ESRCH;
  }

  TempDir dir_;
};

// Only a button that the box has is an answer; anything else, and a program
// that floods the pipe, says another protocol or ends without a word, is a
// box without an answer: the preset code and one line that says why, in
// bounded time, and no box's process left behind.
TEST_F(BoxProgram, RepliesAreBelievedOnlyAsFarAsTheyCanBeChecked) {
  const std::string quivo = Quivo("quivo");
  const std::string program = dir_.Path("quivo-gtk");
  const std::string pidFile = dir_.Path("program.pid");
  const std::string remember = "echo $$ >" + pidFile + "\n";
  // A child that keeps the reply pipe after the program has ended; not
  // quivo's to end, so the test ends it.
  const std::string childFile = dir_.Path("child.pid");
  const std::string leaveAChild =
      "sh -c 'echo $$ >" + childFile + "; exec sleep 30' </dev/null >/dev/null 2>&1 &\nexit 3\n";
  const std::string withChild = "quivo: the box ended without an answer, with exit code 3\n";
  const std::string closed = "quivo: the box ended without an answer\n";
  const std::string kClosePipe = "eval \"exec $reply>&-\"\nexec sleep 30\n";
  const struct {
    const char* name;
    std::string body;
    std::vector<std::string> arguments;
    int exitCode;
    std::string err;
    int limitMs = 2000;
  } rows[] = {
      // quivo acts on whichever comes first, the pipe's end or the program's,
      // and waits for neither the other nor -time.
      {"ends and leaves a child holding the pipe",
       kVersion + leaveAChild,
       {"-yn", "m"},
       128,
       withChild,
       1500},
      {"ends and leaves a child holding the pipe, with a time limit",
       kVersion + leaveAChild,
       {"-yn", "-time", "5", "m"},
       128,
       withChild,
       1500},
      {"closes the pipe and lives on",
       remember + kVersion + kClosePipe,
       {"-yn", "m"},
       128,
       closed,
       1500},
      {"closes the pipe and lives on, with a time limit",
       remember + kVersion + kClosePipe,
       {"-yn", "-time", "5", "m"},
       128,
       closed,
       1500},
      {"OK to an OK box", kVersion + "record A1\n", {"-ok", "m"}, 0, ""},
      {"No to a Yes/No box", kVersion + "record A7\n", {"-yn", "m"}, 1, ""},
      {"No to an OK box",
       kVersion + "record A7\n",
       {"-ok", "m"},
       128,
       "quivo: the box's program answered \"7\", which is no button of the box\n"},
      {"Cancel to a Yes/No box",
       kVersion + "record A2\n",
       {"-yn", "m"},
       128,
       "quivo: the box's program answered \"2\", which is no button of the box\n"},
      {"an answer that overflows",
       kVersion + "record A99999999999999999999\n",
       {"-yn", "m"},
       128,
       "quivo: the box's program answered \"99999999999999999999\", which is no button of the "
       "box\n"},
      {"an answer that is no number",
       kVersion + "record 'A 6'\n",
       {"-yn", "m"},
       128,
       "quivo: the box's program answered \" 6\", which is no button of the box\n"},
      {"a flood after the version",
       kVersion + "exec tr '\\000' A </dev/zero >&\"$reply\"\n",
       {"-yn", "m"},
       128,
       "quivo: the box's program sent more than 8192 bytes\n"},
      {"a flood from the start",
       "exec tr '\\000' M </dev/zero >&\"$reply\"\n",
       {"-yn", "m"},
       128,
       "quivo: the box's program sent more than 8192 bytes\n"},
      // Left installed by an older quivo: refused, never believed.
      {"a program that names no version",
       "record M\nrecord A6\n",
       {"-yn", "m"},
       128,
       "quivo: cannot show the message box: no graphical box is available: " + program +
           " belongs to another version of quivo (it speaks \"\", this quivo \"quivo-box 2\")" +
           kNoTerminal + kBoxM + "\n"},
      {"a program of another version",
       "record 'Mquivo-box 1'\nrecord A6\n",
       {"-yn", "-t", "Backup", "m"},
       128,
       "quivo: cannot show the message box: no graphical box is available: " + program +
           " belongs to another version of quivo (it speaks \"quivo-box 1\", this quivo "
           "\"quivo-box 2\")" +
           kNoTerminal + "; the box: \"Backup\"\n"},
      {"an answer first",
       "record A6\n",
       {"-yn", "m"},
       128,
       "quivo: cannot show the message box: no graphical box is available: " + program +
           " belongs to another version of quivo (it speaks \"6\", this quivo \"quivo-box 2\")" +
           kNoTerminal + kBoxM + "\n"},
      // How it ended is all there is to tell; no guess at a lost display.
      {"ends silently with 3",
       kVersion + "exit 3\n",
       {"-yn", "m"},
       128,
       "quivo: the box ended without an answer, with exit code 3\n"},
      {"ends silently with 1",
       kVersion + "exit 1\n",
       {"-yn", "m"},
       128,
       "quivo: the box ended without an answer, with exit code 1\n"},
      {"killed by a signal",
       kVersion + "kill -KILL $$\n",
       {"-yn", "m"},
       128,
       "quivo: the box ended without an answer, by signal 9 (Killed)\n"},
      {"ends before it names its version",
       "exit 3\n",
       {"-yn", "m"},
       128,
       "quivo: cannot show the message box: no graphical box is available: starting " + program +
           " ended its process with exit code 3" + kNoTerminal + kBoxM + "\n"},
      {"a record quivo does not know",
       kVersion + "record Zwhat\n",
       {"-yn", "m"},
       128,
       "quivo: the box's program sent a record that quivo does not know\n"},
      {"an empty record",
       kVersion + "printf '\\000' >&\"$reply\"\n",
       {"-yn", "m"},
       128,
       "quivo: the box's program sent a record that quivo does not know\n"},
      // What the program says of itself is its to say, on one line.
      {"says the box was lost",
       kVersion + "record 'Xthe box fell over'\n",
       {"-yn", "m"},
       128,
       "quivo: the box fell over\n"},
      {"says so in several lines",
       kVersion + "record 'Xthe box\nfell over'\n",
       {"-yn", "m"},
       128,
       "quivo: the box^Jfell over\n"},
      {"says no box could be shown",
       kVersion + "record 'Nno room'\n",
       {"-yn", "m"},
       128,
       "quivo: cannot show the message box: no room" + kNoTerminal + kBoxM + "\n"},
      // A relayed reason is shown on one line that reads the same in any
      // viewer: C1 controls, a raw 0x9B and a bidi override escaped too.
      {"says why with C1 controls and a bidi override",
       kVersion + "record 'Nno\xE2\x80\xAE room\xC2\x9B\x9b'\n",
       {"-yn", "m"},
       128,
       "quivo: cannot show the message box: no\\u202E room\\u009B\\x9b" + kNoTerminal + kBoxM +
           "\n"},
      {"says the box was lost, with a C1 line break",
       kVersion + "record 'Xfell\xC2\x85over'\n",
       {"-yn", "m"},
       128,
       "quivo: fell\\u0085over\n"},
      // quivo does not wait for a program that has said all it will be heard
      // saying, nor past -time for one that says nothing.
      {"answers and stays",
       remember + kVersion + "record A7\nexec sleep 30\n",
       {"-yn", "m"},
       1,
       ""},
      {"says nothing and stays",
       remember + kVersion + "exec sleep 30\n",
       {"-yn", "-time", "1", "m"},
       255,
       "",
       2400},
      // An answer that comes once the deadline has passed is too late, even
      // when quivo, stopped meanwhile, reads it before it looks at the clock.
      {"answers after the deadline while quivo is stopped",
       remember + kVersion +
           "cat <&\"$1\" >/dev/null\nsleep 0.2\nkill -STOP $PPID\nsleep 2.5\nrecord A6\n"
           "kill -CONT $PPID\nexec sleep 30\n",
       {"-yn", "-time", "1", "m"},
       255,
       "",
       4000},
      {"floods and stays",
       remember + kVersion + "exec tr '\\000' A </dev/zero >&\"$reply\"\n",
       {"-yn", "m"},
       128,
       "quivo: the box's program sent more than 8192 bytes\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove(pidFile.c_str());
    Program("quivo-gtk", row.body);
    const RunResult r = Run(quivo, row.arguments);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, row.exitCode);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, row.err);
    EXPECT_LE(r.elapsed.count(), row.limitMs * kSlowdown);
    EXPECT_FALSE(StillRuns(pidFile)) << "the box's program outlived quivo";
    std::ifstream child(childFile);
    if (pid_t pid = 0; child >> pid && pid > 0) kill(pid, SIGKILL);
    std::remove(childFile.c_str());
  }
}

// The box's program is looked up by absolute paths only: beside quivo's own
// file, then in ../libexec/quivo/ from there; never ../lib/quivo/, where an
// older installation kept it, and never the caller's current folder.
TEST_F(BoxProgram, FoundBesideQuivoOrUnderItsPrefix) {
  const std::string answersNo = kVersion + "record A7\n";
  const std::string notFound =
      "quivo: cannot show the message box: no graphical box is "
      "available: quivo-gtk was not found" +
      kNoTerminal + kBoxM + "\n";
  const struct {
    const char* name;
    std::string quivo;
    std::string program;
    int exitCode;
    std::string err;
  } rows[] = {
      {"beside quivo", "beside/quivo", "beside/quivo-gtk", 1, ""},
      {"under another prefix", "prefix/bin/quivo", "prefix/libexec/quivo/quivo-gtk", 1, ""},
      {"where an older installation kept it", "old/bin/quivo", "old/lib/quivo/quivo-gtk", 128,
       notFound},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string quivo = Quivo(row.quivo);
    Program(row.program, answersNo);
    const RunResult r = Run(quivo, {"-yn", "m"});
    EXPECT_EQ(r.exitCode, row.exitCode);
    EXPECT_EQ(r.err, row.err);
  }
}

// Without /proc quivo cannot know its own folder: a program named quivo-gtk
// in the current folder, or in ../libexec/quivo/ or ../lib/quivo/ from it,
// is never run, and there is no graphical box.
TEST_F(BoxProgram, NeverTakenFromTheCurrentFolder) {
#ifdef QUIVO_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs /proc";
#endif
  if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) {
    GTEST_SKIP() << "hiding /proc needs root and unshare";
  }
  const std::string quivo = Quivo("bin/quivo");
  const std::string ran = dir_.Path("planted-ran");
  const std::string planted = "touch " + ran + "\n" + kVersion + "record A6\n";
  for (const char* path : {"work/quivo-gtk", "libexec/quivo/quivo-gtk", "lib/quivo/quivo-gtk"}) {
    Program(path, planted);
  }
  RunSpec spec;
  spec.argv = {"/usr/bin/unshare",
               "-m",
               "/bin/sh",
               "-c",
               "mount -t tmpfs none /proc || exit 77; cd \"$0\" && exec \"$1\" -yn m",
               dir_.Path("work"),
               quivo};
  spec.environment = {"DISPLAY=:1999", "LC_ALL=C.UTF-8"};
  spec.unset = {"WAYLAND_DISPLAY", "LANGUAGE"};
  spec.newSession = true;
  spec.killAfter = std::chrono::milliseconds(10000);
  const RunResult r = RunProcess(spec);
  if (r.exitCode == 77 || r.err.find("unshare") != std::string::npos) {
    GTEST_SKIP() << "cannot hide /proc here: " << r.err;
  }
  EXPECT_EQ(r.exitCode, 128);
  EXPECT_FALSE(std::filesystem::exists(ran)) << "a planted quivo-gtk ran";
  // Where this build would install it may hold a real one; then the display
  // :1999 refuses it. Either way no box, and the line says why.
  EXPECT_EQ(r.err.rfind("quivo: cannot show the message box: ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find(dir_.Path("")), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with(kNoTerminal + kBoxM + "\n")) << r.err;
}

// The real quivo-gtk, spoken to as quivo speaks to it: it names its
// protocol first, and what it cannot do it says over the pipe.
class RealBoxProgram : public ::testing::Test {
 protected:
  // The request's fixed part, as both ends lay it out.
  using BoxRequest = protocol::BoxRequest;

  void SetUp() override {
    program_ = (std::filesystem::path(kReal).parent_path() / "quivo-gtk").string();
    if (!std::filesystem::exists(program_)) GTEST_SKIP() << "built without the GTK box";
  }

  // Starts the program with DISPLAY `display`, sends it `request` once it
  // has named its protocol, and returns every record of its reply, each as
  // its kind and text. Bounded: 10 s, then it is killed.
  std::vector<std::string> Exchange(const std::string& request, const char* display) {
    int toProgram[2], fromProgram[2];
    if (pipe(toProgram) != 0 || pipe(fromProgram) != 0) std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
      close(toProgram[1]);
      close(fromProgram[0]);
      setsid();
      if (display != nullptr) {
        setenv("DISPLAY", display, 1);
      } else {
        unsetenv("DISPLAY");
      }
      unsetenv("WAYLAND_DISPLAY");
      setenv("LC_ALL", "C.UTF-8", 1);
      const std::string in = std::to_string(toProgram[0]), out = std::to_string(fromProgram[1]);
      execl(program_.c_str(), program_.c_str(), in.c_str(), out.c_str(), "", nullptr);
      _exit(127);
    }
    close(toProgram[0]);
    close(fromProgram[1]);
    signal(SIGPIPE, SIG_IGN);
    std::string reply;
    bool sent = false;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      if (!sent && reply.find('\0') != std::string::npos) {
        // A program that has ended takes no request; its reply tells.
        if (write(toProgram[1], request.data(), request.size()) < 0) sent = true;
        sent = true;
        close(toProgram[1]);
      }
      pollfd p{fromProgram[0], POLLIN, 0};
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) break;
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(fromProgram[0], buffer, sizeof buffer);
      if (got <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(got));
    }
    if (!sent) close(toProgram[1]);
    close(fromProgram[0]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::vector<std::string> records;
    for (std::size_t at = 0, end; (end = reply.find('\0', at)) != std::string::npos; at = end + 1) {
      records.push_back(reply.substr(at, end - at));
    }
    return records;
  }

  static std::string BoxRequestBytes(uint64_t textLength, const std::string& text) {
    const BoxRequest fixed{0x24, 0, 0, textLength, 1};
    std::string bytes = "B";
    bytes.append(reinterpret_cast<const char*>(&fixed), sizeof fixed);
    return bytes + text + "t";
  }

  std::string program_;
};

// 255 bytes, then two-byte characters: the 256th byte is inside one.
const std::string kLongDisplay = ":" + std::string(254, 'x') + "\xC3\xA9\xC3\xA9";

TEST_F(RealBoxProgram, NamesItsProtocolAndSaysWhatItCannotDo) {
  const struct {
    const char* name;
    std::string request;
    const char* display;
    std::vector<std::string> records;
  } rows[] = {
      // More than any process can map: the box's process says so, rather
      // than being taken for a lost display.
      {"a message it cannot hold",
       BoxRequestBytes(uint64_t{1} << 62, ""),
       ":1999",
       {"Mquivo-box 2", "Nthe box's process cannot hold the message: Cannot allocate memory"}},
      {"a display that refuses it",
       BoxRequestBytes(1, "m"),
       ":1999",
       {"Mquivo-box 2", "Ncannot open display \":1999\""}},
      {"a request cut short", "B", ":1999", {"Mquivo-box 2"}},
      // A name too long for a reason is cut between characters, never in one.
      {"a display name cut on a character boundary",
       BoxRequestBytes(1, "m"),
       kLongDisplay.c_str(),
       {"Mquivo-box 2", "Ncannot open display \":" + std::string(254, 'x') + "...\""}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Exchange(row.request, row.display), row.records);
  }
}

}  // namespace
}  // namespace quivo::testing
