#include "cmdline/interpret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "driver/driver.h"
#include "help/help.h"

namespace quivo {
namespace {

Request Interpret(const std::string& arguments) {
  return InterpretCommandLine("quivo " + arguments);
}

const std::string kConsoleHelp = ComposeHelp("quivo", HelpLayout::kConsole);
const std::string kBoxHelp = ComposeHelp("quivo", HelpLayout::kBox);
const std::string kVersionLine = "quivo " + platform::VersionText();

// Rows fill this by position. Neighbouring fields share types, so swapping two of them here would
// still compile and quietly compare the wrong values.
struct Outcome {
  std::string message;
  std::string title;
  // In the tables 0 is the default title, 1 one that came with an icon, 4 one given with -t, and 5
  // a help or error title. A higher rank displaces a lower one in either order of the options.
  int titleRank;
  uint32_t buttons;
  uint32_t icon;
  uint32_t topmost;
  // -1 means no timeout was set, which differs from an explicit 0. -time without a usable number
  // gives 60.
  int32_t timeout;
  OutputMode mode;
  // 128 for an ordinary box as well as for a parameter error, 0 when help is shown on request.
  int presetExitCode;
};

// Uses EXPECT, not ASSERT, so one run reports every field that differs. Failures point at these
// lines, so callers need a SCOPED_TRACE to tell which row was at fault.
void ExpectOutcome(const Request& r, const Outcome& o) {
  EXPECT_EQ(r.message, o.message);
  EXPECT_EQ(r.title, o.title);
  EXPECT_EQ(r.titleRank, o.titleRank);
  EXPECT_EQ(r.buttons, o.buttons);
  EXPECT_EQ(r.icon, o.icon);
  EXPECT_EQ(r.topmost, o.topmost);
  EXPECT_EQ(r.timeout, o.timeout);
  EXPECT_EQ(r.mode, o.mode);
  EXPECT_EQ(r.presetExitCode, o.presetExitCode);
}

constexpr OutputMode kAsk = OutputMode::kAsk;
constexpr OutputMode kShow = OutputMode::kShow;
constexpr OutputMode kConsole = OutputMode::kConsole;
constexpr uint32_t kInfo = kMbIconInformation;
constexpr uint32_t kQuestion = kMbIconQuestion;

TEST(InterpretCommandLine, OptionsAndMessage) {
  const struct {
    const char* arguments;
    Outcome outcome;
  } cases[] = {
      {"", {"選択して下さい", "quivo", 0, kMbOk, kInfo, 0, -1, kAsk, 128}},
      {"    ", {"選択して下さい", "quivo", 0, kMbOk, kInfo, 0, -1, kAsk, 128}},
      {"-yn 続けますか？", {"続けますか？", "quivo", 0, kMbYesNo, kQuestion, 0, -1, kAsk, 128}},
      {"-OKCAN -T Backup 始めます",
       {"始めます", "Backup", 4, kMbOkCancel, kQuestion, 0, -1, kAsk, 128}},
      {"-Yn -yN -YESNO x", {"x", "quivo", 0, kMbYesNo, kQuestion, 0, -1, kAsk, 128}},
      {"-oc -ync -ari -retcan -rc -ok x", {"x", "quivo", 0, kMbOk, kInfo, 0, -1, kAsk, 128}},
      {"-ync x", {"x", "quivo", 0, kMbYesNoCancel, kQuestion, 0, -1, kAsk, 128}},
      {"-ari x", {"x", "quivo", 0, kMbAbortRetryIgnore, kQuestion, 0, -1, kAsk, 128}},
      {"-retcan x", {"x", "quivo", 0, kMbRetryCancel, kQuestion, 0, -1, kAsk, 128}},
      // Titles: the first explicit title wins; an option after -t is read next.
      {"-t First -t Second msg", {"msg", "First", 4, kMbOk, kInfo, 0, -1, kAsk, 128}},
      {"-title \"Two words\" msg", {"msg", "Two words", 4, kMbOk, kInfo, 0, -1, kAsk, 128}},
      {"-t -yn msg", {"msg", "quivo", 0, kMbYesNo, kQuestion, 0, -1, kAsk, 128}},
      // An empty argument is put back as nothing: the options after it are read.
      {"-t \"\" msg", {"msg", "quivo", 0, kMbOk, kInfo, 0, -1, kAsk, 128}},
      {"-t \"\" -yn q", {"q", "quivo", 0, kMbYesNo, kQuestion, 0, -1, kAsk, 128}},
      {"-title \"\" -yn q", {"q", "quivo", 0, kMbYesNo, kQuestion, 0, -1, kAsk, 128}},
      {"-t \" -yn q", {"q", "quivo", 0, kMbYesNo, kQuestion, 0, -1, kAsk, 128}},
      {"-t", {"選択して下さい", "quivo", 0, kMbOk, kInfo, 0, -1, kAsk, 128}},
      // Icons: the first icon title wins; a later button option resets the icon.
      {"-s -i msg", {"msg", "だめ！！", 1, kMbOk, kInfo, 0, -1, kAsk, 128}},
      {"-yn -stop msg", {"msg", "だめ！！", 1, kMbYesNo, kMbIconStop, 0, -1, kAsk, 128}},
      {"-stop -yn msg", {"msg", "だめ！！", 1, kMbYesNo, kQuestion, 0, -1, kAsk, 128}},
      {"-info x", {"x", "よろしく", 1, kMbOk, kInfo, 0, -1, kAsk, 128}},
      {"-! x", {"x", "ちょっとまて", 1, kMbOk, kMbIconExclamation, 0, -1, kAsk, 128}},
      {"-? x", {"x", "どうする？", 1, kMbOk, kQuestion, 0, -1, kAsk, 128}},
      {"-Q x", {"x", "どうする？", 1, kMbOk, kQuestion, 0, -1, kAsk, 128}},
      {"-t Mine -stop x", {"x", "Mine", 4, kMbOk, kMbIconStop, 0, -1, kAsk, 128}},
      {"-stop -t Mine x", {"x", "Mine", 4, kMbOk, kMbIconStop, 0, -1, kAsk, 128}},
      // -- ends the options; a message that starts with a minus needs it.
      {"-- -yn", {"-yn", "quivo", 0, kMbOk, kInfo, 0, -1, kAsk, 128}},
      // The message is the rest of the line verbatim, less one leading and
      // one trailing quote.
      {"\"Hello world\"", {"Hello world", "quivo", 0, kMbOk, kInfo, 0, -1, kAsk, 128}},
      {"\"Hello\" world", {"Hello\" world", "quivo", 0, kMbOk, kInfo, 0, -1, kAsk, 128}},
      {"a   b\tc", {"a   b\tc", "quivo", 0, kMbOk, kInfo, 0, -1, kAsk, 128}},
      {"\"", {"選択して下さい", "quivo", 0, kMbOk, kInfo, 0, -1, kAsk, 128}},
      // Timeouts, and the rule that a timeout switches topmost off.
      {"-top msg", {"msg", "quivo", 0, kMbOk, kInfo, kMbTopmost, -1, kAsk, 128}},
      {"-top -time 10 msg", {"msg", "quivo", 0, kMbOk, kInfo, 0, 10, kAsk, 128}},
      {"-top -time 0 msg", {"msg", "quivo", 0, kMbOk, kInfo, 0, 0, kAsk, 128}},
      {"-time 15sec msg", {"msg", "quivo", 0, kMbOk, kInfo, 0, 15, kAsk, 128}},
      {"-time", {"選択して下さい", "quivo", 0, kMbOk, kInfo, 0, 60, kAsk, 128}},
      {"-time -yn msg", {"msg", "quivo", 0, kMbYesNo, kQuestion, 0, 60, kAsk, 128}},
      {"-time \"\" -yn q", {"q", "quivo", 0, kMbYesNo, kQuestion, 0, 60, kAsk, 128}},
      {"-time \"\"", {"選択して下さい", "quivo", 0, kMbOk, kInfo, 0, 60, kAsk, 128}},
      {"-time soon", {"soon", "quivo", 0, kMbOk, kInfo, 0, 60, kAsk, 128}},
      {"-time \"not soon\"", {"not soon", "quivo", 0, kMbOk, kInfo, 0, 60, kAsk, 128}},
      {"-time 5 -time soon more", {"more", "quivo", 0, kMbOk, kInfo, 0, 5, kAsk, 128}},
      {"-time 2147483647 x", {"x", "quivo", 0, kMbOk, kInfo, 0, 2147483647, kAsk, 128}},
      {"-time 4294967306 x", {"x", "quivo", 0, kMbOk, kInfo, 0, 10, kAsk, 128}},
      // A value that wraps negative is no timeout; as the last word it is the message.
      {"-time 2147483648", {"2147483648", "quivo", 0, kMbOk, kInfo, 0, 60, kAsk, 128}},
      {"-time 5 -time 2147483648 x", {"x", "quivo", 0, kMbOk, kInfo, 0, 5, kAsk, 128}},
      // Help.
      {"--help", {kConsoleHelp, "quivo コマンド情報", 5, kMbOk, kInfo, 0, 0, kConsole, 0}},
      {"-HELP", {kConsoleHelp, "quivo コマンド情報", 5, kMbOk, kInfo, 0, 0, kConsole, 0}},
      {"-yn -t Mine -top --dhelp",
       {kBoxHelp, "quivo コマンド情報", 5, kMbOk, kInfo, 0, 0, kShow, 0}},
      {"-dhelp", {kBoxHelp, "quivo コマンド情報", 5, kMbOk, kInfo, 0, 0, kShow, 0}},
      {"-rt --dhelp", {kBoxHelp, "quivo コマンド情報", 5, kMbOk, kInfo, 0, 0, kShow, 0}},
      // A closing quote followed by another character shows the usage in a
      // box, as the parameter error it is: quotes escaped the way Python's
      // subprocess and PowerShell write them, doubled, or nested.
      {"-t \"a b\"c msg", {kBoxHelp, "quivo コマンド情報", 5, kMbOk, kInfo, 0, 0, kShow, 128}},
      {"-time \"a b\"c msg", {kBoxHelp, "quivo コマンド情報", 5, kMbOk, kInfo, 0, 0, kShow, 128}},
      {"-yn -t \"Delete \\\"old.dat\\\"?\" \"Really delete it?\"",
       {kBoxHelp, "quivo コマンド情報", 5, kMbOk, kInfo, 0, 0, kShow, 128}},
      {"-yn -t \"Delete \"\"old.dat\"\"?\" x",
       {kBoxHelp, "quivo コマンド情報", 5, kMbOk, kInfo, 0, 0, kShow, 128}},
      {"-t \"Say \"hi\"\" x", {kBoxHelp, "quivo コマンド情報", 5, kMbOk, kInfo, 0, 0, kShow, 128}},
      // Typed, the marker's spelling is the help option it reads as.
      {"-yn --DHELP", {kBoxHelp, "quivo コマンド情報", 5, kMbOk, kInfo, 0, 0, kShow, 0}},
      // A quote inside a word that does not start with one is text.
      {"-t Say\"hi\" x", {"x", "Say\"hi\"", 4, kMbOk, kInfo, 0, -1, kAsk, 128}},
      {"--version", {kVersionLine, "quivo", 0, kMbOk, kInfo, 0, 0, kConsole, 0}},
      {"-yn -t T --version msg", {kVersionLine, "T", 4, kMbYesNo, kQuestion, 0, 0, kConsole, 0}},
      // The other spellings stay unknown options.
      {"-version",
       {kConsoleHelp, "quivo コマンドエラー ： -version", 5, kMbOk, kInfo, 0, 0, kConsole, 128}},
      {"-v", {kConsoleHelp, "quivo コマンドエラー ： -v", 5, kMbOk, kInfo, 0, 0, kConsole, 128}},
      // Parameter errors.
      {"-x", {kConsoleHelp, "quivo コマンドエラー ： -x", 5, kMbOk, kInfo, 0, 0, kConsole, 128}},
      {"-X", {kConsoleHelp, "quivo コマンドエラー ： -x", 5, kMbOk, kInfo, 0, 0, kConsole, 128}},
      {"-yn -ＡΩЁ",
       {kConsoleHelp, "quivo コマンドエラー ： -ａωё", 5, kMbOk, kInfo, 0, 0, kConsole, 128}},
      {"-time -5 msg",
       {kConsoleHelp, "quivo コマンドエラー ： -5", 5, kMbOk, kInfo, 0, 0, kConsole, 128}},
      {"-yn -time soon more",
       {kBoxHelp, "quivo -time パラメータエラー", 5, kMbOk, kInfo, 0, -1, kShow, 128}},
      {"-time %s%n more",
       {kBoxHelp, "quivo -time パラメータエラー", 5, kMbOk, kInfo, 0, -1, kShow, 128}},
      {"-%s%n%x",
       {kConsoleHelp, "quivo コマンドエラー ： -%s%n%x", 5, kMbOk, kInfo, 0, 0, kConsole, 128}},
      // Interpretation stops at the first error.
      {"-x --help",
       {kConsoleHelp, "quivo コマンドエラー ： -x", 5, kMbOk, kInfo, 0, 0, kConsole, 128}},
      {"-file", {kBoxHelp, "ファイルが見つかりません ： ", 5, kMbOk, kInfo, 0, -1, kShow, 128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    ExpectOutcome(Interpret(c.arguments), c.outcome);
  }
}

// The system's own help switch ("/?" on Windows) prints the usage as --help
// does, where an option may stand; elsewhere, and quoted, it is text.
TEST(InterpretCommandLine, HelpSwitch) {
  const Outcome help = {kConsoleHelp, "quivo コマンド情報", 5, kMbOk, kInfo, 0, 0, kConsole, 0};
  const bool system = !platform::HelpSwitch().empty();
  const struct {
    const char* arguments;
    bool help;
  } cases[] = {
      {"/?", system}, {"-yn /? x", system}, {"\"/?\"", false}, {"/?x", false}, {"-- /?", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Request request = Interpret(c.arguments);
    if (c.help) {
      ExpectOutcome(request, help);
    } else {
      EXPECT_EQ(request.mode, kAsk);
      EXPECT_NE(request.message.find("/?"), std::string::npos) << request.message;
    }
  }
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"quivo", "/?"}, {"quivo", "-yn", "/?"}}) {
    const Request request = InterpretCommandLine(arguments);
    if (system) {
      ExpectOutcome(request, help);
    } else {
      EXPECT_EQ(request.message, "/?");
    }
  }
}

// Arguments that a shell has split: each is one token whatever it holds, and
// the quotes in it are the user's own text.
// The options the shells' completions offer, from their one list: quivo
// takes each one, with its argument, as an option, and a word that is not
// one as the message.
TEST(InterpretCommandLine, TheCompletionsOptionsAreQuivos) {
  std::ifstream list(QUIVO_OPTIONS_LIST);
  ASSERT_TRUE(list) << QUIVO_OPTIONS_LIST;
  const std::string file = ::testing::TempDir() + "quivo-options-message.txt";
  std::ofstream(file) << "from the file\n";
  int options = 0;
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::string option = line.substr(0, line.find('\t'));
    const std::string kind =
        line.substr(option.size() + 1, line.find('\t', option.size() + 1) - option.size() - 1);
    SCOPED_TRACE(option);
    ++options;
    const std::string argument = kind == "title"     ? " Title"
                                 : kind == "seconds" ? " 5"
                                 : kind == "file"    ? " " + file
                                                     : "";
    const Request r = Interpret(option + argument + " msg");
    const bool refused = r.mode != OutputMode::kAsk && r.presetExitCode == kExitParameterError;
    EXPECT_FALSE(refused) << r.title;
    if (r.mode == OutputMode::kAsk && kind != "file") {
      EXPECT_EQ(r.message, "msg");
    }
  }
  EXPECT_GT(options, 0);
  std::remove(file.c_str());
  const Request unknown = Interpret("-nosuchoption msg");
  EXPECT_TRUE(unknown.mode != OutputMode::kAsk && unknown.presetExitCode == kExitParameterError);
}

TEST(InterpretCommandLine, ArgumentsTheShellSplit) {
  const struct {
    std::vector<std::string> arguments;
    Outcome outcome;
  } cases[] = {
      {{}, {"選択して下さい", "quivo", 0, kMbOk, kInfo, 0, -1, kAsk, 128}},
      {{"-yn", "-t", "Delete \"old.dat\"", "Really delete it?"},
       {"Really delete it?", "Delete \"old.dat\"", 4, kMbYesNo, kQuestion, 0, -1, kAsk, 128}},
      {{"-OKCAN", "-T", "Backup", "始めます"},
       {"始めます", "Backup", 4, kMbOkCancel, kQuestion, 0, -1, kAsk, 128}},
      // Quotes and spaces are the text's own; the words are joined by one space.
      {{"\"Hello world\""}, {"\"Hello world\"", "quivo", 0, kMbOk, kInfo, 0, -1, kAsk, 128}},
      {{"Two", "words"}, {"Two words", "quivo", 0, kMbOk, kInfo, 0, -1, kAsk, 128}},
      {{"a   b\tc", " d "}, {"a   b\tc  d ", "quivo", 0, kMbOk, kInfo, 0, -1, kAsk, 128}},
      {{"abc\""}, {"abc\"", "quivo", 0, kMbOk, kInfo, 0, -1, kAsk, 128}},
      {{"\""}, {"\"", "quivo", 0, kMbOk, kInfo, 0, -1, kAsk, 128}},
      {{"\"a b\"c"}, {"\"a b\"c", "quivo", 0, kMbOk, kInfo, 0, -1, kAsk, 128}},
      {{"-t", "\"a b\"c", "msg"}, {"msg", "\"a b\"c", 4, kMbOk, kInfo, 0, -1, kAsk, 128}},
      {{"-t", " leading", "msg"}, {"msg", " leading", 4, kMbOk, kInfo, 0, -1, kAsk, 128}},
      {{"-yn", ""}, {"選択して下さい", "quivo", 0, kMbYesNo, kQuestion, 0, -1, kAsk, 128}},
      // An empty argument is put back as nothing.
      {{"-t", "", "-yn", "q"}, {"q", "quivo", 0, kMbYesNo, kQuestion, 0, -1, kAsk, 128}},
      {{"-title", "", "-yn", "q"}, {"q", "quivo", 0, kMbYesNo, kQuestion, 0, -1, kAsk, 128}},
      {{"-time", "", "-yn", "q"}, {"q", "quivo", 0, kMbYesNo, kQuestion, 0, 60, kAsk, 128}},
      {{"-t", "", "msg"}, {"msg", "quivo", 0, kMbOk, kInfo, 0, -1, kAsk, 128}},
      // An argument that looks like an option is put back and read as one.
      {{"-t", "-yn", "msg"}, {"msg", "quivo", 0, kMbYesNo, kQuestion, 0, -1, kAsk, 128}},
      {{"-time", "-yn", "msg"}, {"msg", "quivo", 0, kMbYesNo, kQuestion, 0, 60, kAsk, 128}},
      {{"-t", "-5 apples", "msg"},
       {kConsoleHelp, "quivo コマンドエラー ： -5 apples", 5, kMbOk, kInfo, 0, 0, kConsole, 128}},
      {{"--", "-yn"}, {"-yn", "quivo", 0, kMbOk, kInfo, 0, -1, kAsk, 128}},
      {{"-time", "soon later"}, {"soon later", "quivo", 0, kMbOk, kInfo, 0, 60, kAsk, 128}},
      {{"-time", "\"soon\""}, {"\"soon\"", "quivo", 0, kMbOk, kInfo, 0, 60, kAsk, 128}},
      {{"-yn", "-time", "soon", "more"},
       {kBoxHelp, "quivo -time パラメータエラー", 5, kMbOk, kInfo, 0, -1, kShow, 128}},
      {{"-yn", "--HELP", "more"},
       {kConsoleHelp, "quivo コマンド情報", 5, kMbOk, kInfo, 0, 0, kConsole, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    std::vector<std::string> arguments = {"quivo"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ExpectOutcome(InterpretCommandLine(std::move(arguments)), c.outcome);
  }
}

// If reading or putting back a token copied the rest of the line, the work would grow with the
// square of its length, here 35,000 characters of options.
TEST(InterpretCommandLine, ManyOptionsStayLinear) {
  // 10,000 options in the line, with put-backs among them.
  std::string arguments;
  // -t finds an option where its title should be and hands it back, so each -yn is looked at
  // twice: once as a possible title, once as an option.
  for (int i = 0; i < 5000; ++i) arguments += "-t -yn ";
  arguments += "end";
  const Request r = Interpret(arguments);
  EXPECT_EQ(r.message, "end");
  EXPECT_EQ(r.buttons, kMbYesNo);
}

// Digits are read up to the first other character, modulo 2^32, and the result is taken as signed.
// So 4294967306, which is 2^32 + 10, gives 10, and 2147483648, which is 2^31, gives INT32_MIN. The
// -time rows above rest on these values.
TEST(DecimalValue, WrapsIn32Bits) {
  const struct {
    const char* digits;
    int32_t value;
  } cases[] = {
      {"0", 0},
      {"15sec", 15},
      {"007", 7},
      {"2147483647", 2147483647},
      {"2147483648", INT32_MIN},
      {"4294967295", -1},
      {"4294967296", 0},
      {"4294967306", 10},
      {"99999999999999999999", static_cast<int32_t>(1661992959u)},
      {"x1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(DecimalValue(c.digits), c.value);
  }
}

TEST(RandomTitle, IndexIsTheSecondModuloTheTableSize) {
  EXPECT_EQ(RandomTitle(kMbYesNo, 37), "究極の選択");  // 37 mod 16 = 5
  EXPECT_EQ(RandomTitle(kMbOk, 37), "おしらせ");       // 37 mod 17 = 3
  // The OK table has 17 titles: 16 is the last index, and 17 wraps round to the first title.
  EXPECT_EQ(RandomTitle(kMbOk, 16), "んぴょん！");
  EXPECT_EQ(RandomTitle(kMbOk, 17), "よろしく");
  EXPECT_EQ(RandomTitle(kMbRetryCancel, 15), "優柔不断？");
  EXPECT_EQ(RandomTitle(kMbOkCancel, 16), "どうする？");
  EXPECT_EQ(RandomTitle(kMbOk, 60), "わかった？");  // a leap second: 60 mod 17 = 9
}

// The title is picked by a second, so the test accepts any title of the OK table. An icon option
// leaves the buttons at OK, so "-rt -stop" draws from the same table.
TEST(FinishRequest, RandomTitleReplacesOnlyDefaultAndIconTitles) {
  // All 17 titles have to be here, or the test would fail only in some seconds. Their order does
  // not matter to the search below.
  const std::string infoTitles[] = {
      "よろしく",   "情報",       "みてね",     "おしらせ",   "忘れるな！", "インフォメーション",
      "ピンポーン", "☆♯♭♪",       "窓",         "わかった？", "緊急情報",   "・・・・・",
      "よみなさい", "おぼえてろ", "天のお告げ", "信じなさい", "んぴょん！"};
  for (const char* arguments : {"-rt msg", "-rt -stop msg"}) {
    SCOPED_TRACE(arguments);
    const Request r = Interpret(arguments);
    EXPECT_NE(std::find(std::begin(infoTitles), std::end(infoTitles), r.title),
              std::end(infoTitles));
  }
  // A title given with -t has rank 4 and is left alone, even though -rt comes first.
  EXPECT_EQ(Interpret("-rt -t Fixed msg").title, "Fixed");
  // Only the text is replaced; the rank stays that of the icon's title.
  EXPECT_EQ(Interpret("-rt -stop msg").titleRank, 1);
}

}  // namespace
}  // namespace quivo
