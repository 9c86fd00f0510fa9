/*
 * Builds the whole usage text in memory and returns it; nothing here prints. ComposeHelp settles
 * the tab runs and the variable values first, then appends the rows in the order they are read,
 * each through AppendLine. The layout changes only tab runs and the ending, so both forms share
 * one list of rows.
 */
#include "help/help.h"

#include <initializer_list>

#include "request/request.h"
#include "platform/platform.h"

namespace quivo {

namespace {

// Joins the parts with nothing between them, so spaces and tabs must be in the parts themselves.
// An empty list gives a blank line.
void AppendLine(std::string& text, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) text.append(part);
  text.push_back('\n');
}

}  // namespace

std::string ComposeHelp(std::string_view programName, HelpLayout layout) {
  const bool console = layout == HelpLayout::kConsole;
  // On eight-column stops the console's colons line up at column 24: "      -info, -i" is 15
  // characters wide, so two tabs go to 16, then 24, and "    sec", at 7, needs three. Rows with
  // tabs written into their text are the same in both layouts.
  const std::string_view shortTab = console ? "\t\t" : "\t";
  const std::string_view longTab = console ? "\t\t\t" : "\t\t";
  const std::string_view indentTab = "\t";
  const std::string defaultTimeout = std::to_string(kDefaultTimeout);
  const std::string timeoutCode = std::to_string(kExitTimeout);
  const std::string version = platform::VersionText();

  std::string text;
  text.reserve(2048);
  AppendLine(text, {});
  AppendLine(text, {" ", programName, "\t: Display Simple Question Dialog and Return Answer."});
  AppendLine(text, {indentTab, "  Version ", version});
  AppendLine(text, {});
  AppendLine(text, {" Usage:"});
  AppendLine(text, {});
  // One call makes two rows: the "\n" part ends the first, and AppendLine ends the second.
  AppendLine(text, {"  ", programName, "\t", "[-[-][d]help] [OPT1] [OPT2] [-time [sec]|-top]", "\n",
                    indentTab, "[-rt|-t title|-title title] [-file fname|[--] message]"});
  AppendLine(text, {});
  AppendLine(text, {"    --help\t\t: display this help message to STDOUT"});
  AppendLine(text, {"    --dhelp\t\t: display this help message to DIALOG"});
  AppendLine(text, {});
  AppendLine(text, {"    OPT1 : Set Select Button"});
  AppendLine(text, {"      -ok\t\t: OK (default)"});
  AppendLine(text, {"      -okcan, -oc\t: OK/Cancel"});
  AppendLine(text, {"      -yesno, -yn\t: YES/NO"});
  AppendLine(text, {"      -ync\t\t: YES/NO/Cancel"});
  AppendLine(text, {"      -ari\t\t: Abort/Retry/Ignore"});
  AppendLine(text, {"      -retcan, -rc\t: Retry/Cancel"});
  AppendLine(text, {});
  AppendLine(text, {"    OPT2 : Set Display Icon"});
  AppendLine(text, {"      -info, -i", shortTab, ": Information Icon (-ok default)"});
  AppendLine(text, {"      -!\t\t: Exclamation Icon"});
  AppendLine(text, {"      -?, -q\t\t: Question Icon (other default)"});
  AppendLine(text, {"      -stop, -s", shortTab, ": Stop Icon"});
  AppendLine(text, {});
  AppendLine(text, {"    sec", longTab, ": timeout time in second"});
  // Seven spaces stand in for "    sec", so the same tabs bring this continuation under the text
  // above.
  AppendLine(text, {"       ", longTab, "  if not specify, set to ", defaultTimeout, " sec"});
  AppendLine(text, {"    -top\t\t: display as topmost dialog"});
  AppendLine(text, {"       ", longTab, "  cannot use -top and -time at same time"});
  AppendLine(text, {"    -rt", longTab, ": display random title"});
  AppendLine(text, {"    title\t\t: dialog title to set"});
  AppendLine(text, {"    -file\t\t: read display message from file"});
  AppendLine(text, {"    fname\t\t: name of message file"});
  AppendLine(text, {"    -- ", longTab, ": separate messege and other options"});
  AppendLine(text, {"    message", shortTab, ": display messages in dialog"});
  AppendLine(text, {});
  AppendLine(text, {" Return Codes:"});
  AppendLine(text, {});
  // Apart from the timeout's, these codes are plain text: a changed exit code must be changed here
  // too.
  AppendLine(text, {"    OK/YES/Retry\t:   0"});
  AppendLine(text, {"    NO/Ignore", shortTab, ":   1"});
  AppendLine(text, {"    Cancel/Abort\t:   2"});
  AppendLine(text, {"    Parameter Error\t:   128"});
  AppendLine(text, {"    Execution Error\t:   129"});
  AppendLine(text, {"    Timeout(no input)\t:   ", timeoutCode});
  if (console) {
    AppendLine(text, {});
    AppendLine(text, {" Please use '", programName, " --help | more' command for detail view."});
  }
  return text;
}

}  // namespace quivo
