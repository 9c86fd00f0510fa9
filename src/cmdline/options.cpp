/*
 * Turns the options at the front of the command line into settings of the request.
 * InterpretOptions takes a token with NextToken, puts it in lower case and hands it to Act, which
 * either changes some fields and lets the loop go on or ends it with Next::kStop. Each option
 * works on what earlier ones left in the request, so their order matters. After the loop
 * request.remaining holds the text behind the options, unless help, the version or an error has
 * put its own text there.
 */
#include "cmdline/interpret.h"
#include "cmdline/tokenizer.h"
#include "common/text.h"
#include "help/help.h"
#include "platform/platform.h"

namespace quivo {

namespace {

constexpr std::string_view kHelpTitle = "quivo コマンド情報";
constexpr std::string_view kTimeParameterTitle = "quivo -time パラメータエラー";
constexpr std::string_view kUnknownOptionTitle = "quivo コマンドエラー ： ";

enum class Next { kContinue, kStop };

// The first title of a rank wins, because an equal rank does not replace it: of -t A -t B, A stays
// and B is read but dropped.
void SetTitleBelow(Request& request, int rank, std::string title) {
  if (request.titleRank < rank) {
    request.title = std::move(title);
    request.titleRank = rank;
  }
}

Next HelpOutcome(Request& request, OutputMode mode) {
  request.presetExitCode = kExitPositive;
  // Undoes an earlier -time: RunDialog sets a deadline only for a timeout above 0, so the usage
  // box is not closed by the clock.
  request.timeout = 0;
  request.mode = mode;
  request.remaining.Assign(ComposeHelp(
      request.programName, mode == OutputMode::kConsole ? HelpLayout::kConsole : HelpLayout::kBox));
  request.buttons = kMbOk;
  request.icon = kMbIconInformation;
  SetTitleBelow(request, kRankHelp, platform::BuiltInText(kHelpTitle));
  return Next::kStop;
}

Next UnknownOption(Request& request, const std::string& token) {
  request.timeout = 0;
  request.presetExitCode = kExitParameterError;
  request.mode = OutputMode::kConsole;
  request.remaining.Assign(ComposeHelp(request.programName, HelpLayout::kConsole));
  request.buttons = kMbOk;
  request.icon = kMbIconInformation;
  SetTitleBelow(request, kRankHelp, platform::BuiltInText(kUnknownOptionTitle).append(token));
  return Next::kStop;
}

Next VersionOutcome(Request& request) {
  request.presetExitCode = kExitPositive;
  request.timeout = 0;
  request.mode = OutputMode::kConsole;
  request.remaining.Assign("quivo " + platform::VersionText());
  return Next::kStop;
}

Next TimeParameterError(Request& request) {
  request.presetExitCode = kExitParameterError;
  request.mode = OutputMode::kShow;
  request.remaining.Assign(ComposeHelp(request.programName, HelpLayout::kBox));
  request.buttons = kMbOk;
  request.icon = kMbIconInformation;
  SetTitleBelow(request, kRankHelp, platform::BuiltInText(kTimeParameterTitle));
  return Next::kStop;
}

// An argument that is empty or looks like an option was not meant for the
// option before it.
bool IsArgument(std::string_view argument) {
  return !argument.empty() && argument.front() != '-';
}

Next TitleArgument(Request& request) {
  std::string argument = NextToken(request.remaining);
  if (IsArgument(argument)) {
    SetTitleBelow(request, kRankExplicit, std::move(argument));
  } else {
    // The word goes back so that the loop reads it next: in -t -yesno the title stays as it was
    // and -yesno still sets the buttons.
    request.remaining.PutBack(argument);
  }
  return Next::kContinue;
}

Next TimeoutArgument(Request& request) {
  std::string argument = NextToken(request.remaining);
  if (IsArgument(argument)) {
    const bool digitFirst = argument.front() >= '0' && argument.front() <= '9';
    // DecimalValue gives 0 for a word without digits, so the first character is checked before, or
    // abc would pass as a timeout of 0. A number past the int32_t range can wrap below zero, as
    // 2147483648 does, and is then handled like a word.
    const int32_t value = digitFirst ? DecimalValue(argument) : -1;
    if (value >= 0) {
      request.timeout = value;
    } else if (request.remaining.Empty()) {
      // The last word after -time is taken as the message.
      request.remaining.Assign(std::move(argument));
      request.timeout = kDefaultTimeout;
      return Next::kContinue;
    }
  } else {
    request.timeout = kDefaultTimeout;
    request.remaining.PutBack(argument);
  }
  // A word that is no number, with more of the line after it, is dropped and leaves the timeout as
  // it was. That is an error only while the timeout is still -1; after an earlier -time 5 the 5
  // stays in force.
  return request.timeout == -1 ? TimeParameterError(request) : Next::kContinue;
}

// The system's own switch for the usage text stands where an option may.
bool AtHelpSwitch(const RemainingLine& remaining) {
  const std::string_view help = platform::HelpSwitch();
  return !help.empty() && remaining.NextIs(help);
}

// Sets the icon too, so order counts: -stop -yesno ends with the question icon, -yesno -stop with
// the stop icon.
Next Buttons(Request& request, uint32_t buttons, uint32_t icon) {
  request.buttons = buttons;
  request.icon = icon;
  return Next::kContinue;
}

Next Icon(Request& request, uint32_t icon, std::string_view title) {
  request.icon = icon;
  // Only the first icon option can name the box, since it moves the rank off kRankDefault: -!
  // -stop shows the stop icon under the title of -!.
  if (request.titleRank == kRankDefault) {
    request.title = platform::BuiltInText(title);
    request.titleRank = kRankIcon;
  }
  return Next::kContinue;
}

Next Act(Request& request, const std::string& token) {
  const std::string_view help = platform::HelpSwitch();
  if (token == "--help" || token == "-help" || (!help.empty() && token == help))
    return HelpOutcome(request, OutputMode::kConsole);
  if (token == "--version") return VersionOutcome(request);
  if (token == "--dhelp" || token == "-dhelp") {
    HelpOutcome(request, OutputMode::kShow);
    // The tokenizer's marker reads as --dhelp: a line whose quote closed in
    // the middle of a word shows the usage, but as the parameter error it
    // is, never as an answer a script takes for OK or Yes.
    if (request.remaining.EndedAtMalformedQuote()) request.presetExitCode = kExitParameterError;
    return Next::kStop;
  }
  if (token == "-file") {
    // The name keeps its case and may start with a dash, as IsArgument is not asked. On failure
    // ReadMessageFile has already filled in the request.
    const std::string name = NextToken(request.remaining);
    return ReadMessageFile(request, name) ? Next::kContinue : Next::kStop;
  }
  // Ends the options, so a message after it may start with a dash.
  if (token == "--") return Next::kStop;
  if (token == "-t" || token == "-title") return TitleArgument(request);
  if (token == "-time") return TimeoutArgument(request);
  if (token == "-rt") {
    request.randomTitle = true;
    return Next::kContinue;
  }
  if (token == "-top") {
    request.topmost = kMbTopmost;
    return Next::kContinue;
  }
  if (token == "-ok") return Buttons(request, kMbOk, kMbIconInformation);
  if (token == "-okcan" || token == "-oc") return Buttons(request, kMbOkCancel, kMbIconQuestion);
  if (token == "-yesno" || token == "-yn") return Buttons(request, kMbYesNo, kMbIconQuestion);
  if (token == "-ync") return Buttons(request, kMbYesNoCancel, kMbIconQuestion);
  if (token == "-ari") return Buttons(request, kMbAbortRetryIgnore, kMbIconQuestion);
  if (token == "-retcan" || token == "-rc")
    return Buttons(request, kMbRetryCancel, kMbIconQuestion);
  // The icon titles are the first entries of the random title tables.
  if (token == "-info" || token == "-i")
    return Icon(request, kMbIconInformation, RandomTitle(kMbOk, 0));
  if (token == "-!") return Icon(request, kMbIconExclamation, "ちょっとまて");
  if (token == "-?" || token == "-q")
    return Icon(request, kMbIconQuestion, RandomTitle(kMbYesNo, 0));
  if (token == "-stop" || token == "-s") return Icon(request, kMbIconStop, "だめ！！");
  return UnknownOption(request, token);
}

}  // namespace

int32_t DecimalValue(std::string_view digits) {
  // Unsigned arithmetic wraps by definition; the conversion to signed then
  // gives the two's-complement value that a wrapping 32-bit int would hold.
  uint32_t value = 0;
  // Stops at the first other character: 12ab gives 12, and no digits give 0.
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    value = value * 10u + static_cast<uint32_t>(c - '0');
  }
  return static_cast<int32_t>(value);
}

void InterpretOptions(Request& request) {
  while (request.remaining.StartsWith('-') || AtHelpSwitch(request.remaining)) {
    const std::string token = platform::Lowercase(NextToken(request.remaining));
    if (Act(request, token) == Next::kStop) return;
  }
}

}  // namespace quivo
