// The prompt: the box's text, its buttons as words with their keys, the time
// left, and one key read as the answer.
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <optional>
#include <vector>

#include "box/model.h"
#include "box/words.h"
#include "tty_box/session.h"
#include "tty_box/terminal_text.h"
#include "tty_box/tty_box.h"

namespace quivo::tty_box {

namespace {

// A button as the prompt shows it, in the user's language.
struct Choice {
  int id = 0;
  std::string label;  // the key in brackets, "[J]a", or in the label's own parentheses, "はい(Y)"
  std::string name;   // without the key: "Ja", "はい"
  wchar_t letter = 0;  // lower case; 0: no key
};

struct Decoded {
  wchar_t character;
  std::size_t length;
};

// The first character of `bytes` in the locale's charset, and its length;
// nothing when `bytes` does not start with a whole character.
std::optional<Decoded> DecodeCharacter(std::string_view bytes) {
  std::mbstate_t shift{};
  wchar_t character = 0;
  const std::size_t length = std::mbrtowc(&character, bytes.data(), bytes.size(), &shift);
  if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2) ||
      length == 0) {
    return std::nullopt;
  }
  return Decoded{character, length};
}

Choice MakeChoice(const box::Button& button) {
  const std::string translated = box::ButtonLabel(button.label);
  Choice choice{button.id, translated, translated, 0};
  std::size_t at = 0;
  while ((at = translated.find('_', at)) != std::string::npos && at + 1 < translated.size() &&
         translated[at + 1] == '_') {
    at += 2;
  }
  const std::optional<Decoded> key =
      at == std::string::npos ? std::nullopt
                              : DecodeCharacter(std::string_view(translated).substr(at + 1));
  if (!key) return choice;
  const std::size_t length = key->length;
  choice.letter = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(key->character)));
  const std::string keyText = translated.substr(at + 1, length);
  const std::size_t after = at + 1 + length;
  if (at > 0 && translated[at - 1] == '(' && after < translated.size() &&
      translated[after] == ')') {
    // The language writes the key in parentheses after the word: "はい(_Y)".
    choice.label = translated.substr(0, at) + translated.substr(at + 1);
    std::size_t end = at - 1;
    while (end > 0 && translated[end - 1] == ' ') --end;
    choice.name = translated.substr(0, end) + translated.substr(after + 1);
  } else {
    choice.label = translated.substr(0, at) + "[" + keyText + "]" + translated.substr(after);
    choice.name = translated.substr(0, at) + translated.substr(at + 1);
  }
  return choice;
}

// The icon as a word in brackets, in the user's language; empty for none.
std::string IconWord(box::Icon icon) {
  switch (icon) {
    case box::Icon::kStop:
      return box::OwnLine("[stop]");
    case box::Icon::kQuestion:
      return box::OwnLine("[question]");
    case box::Icon::kWarning:
      return box::OwnLine("[warning]");
    case box::Icon::kInformation:
      return box::OwnLine("[information]");
    case box::Icon::kNone:
      break;
  }
  return {};
}

// After a poll that found nothing for this long, an Escape byte was the
// Escape key and not the start of an arrow key's sequence.
constexpr int kEscapeWaitMs = 50;
// How often the wait for a key looks whether the prompt is still wanted.
constexpr int kRecheckMs = 100;

// The time left at the end of the prompt line, rewritten in place each
// second. That is safe only on a terminal that knows the erase-line control
// and whose width is known and holds the whole line, since a carriage return
// goes back only to the start of the last row of a wrapped line. Elsewhere
// the prompt says once how long it waits.
struct Countdown {
  std::string promptLine;
  int64_t deadline = 0;  // nanoseconds of CLOCK_MONOTONIC; 0: none
  bool live = false;     // the prompt line is being rewritten
  int shown = 0;         // the seconds the line shows
};

// Columns the text takes on the terminal; -1 when it is not all printable.
int DisplayWidth(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  const std::size_t count = std::mbstowcs(wide.data(), text.c_str(), wide.size());
  if (count == static_cast<std::size_t>(-1)) return -1;
  return wcswidth(wide.data(), count);
}

bool LineFits(const std::string& line) {
  winsize size{};
  if (ioctl(TerminalFd(), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return false;
  const int width = DisplayWidth(line);
  // Not up to the last column: some terminals wrap as soon as it is written.
  return width >= 0 && width < size.ws_col;
}

bool CanRewriteLine(const std::string& line) {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0 && LineFits(line);
}

// Counted to quivo's own deadline, on the clock that quivo keeps: the time
// it took to get here is not time left.
int SecondsLeft(const Countdown& countdown) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return box::SecondsLeft(countdown.deadline,
                          static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec);
}

// The prompt line ended with `tail` in place of what followed it, as the
// terminal controls that rewrite it; empty when the line no longer fits, as
// on a terminal made narrower meanwhile, where a rewrite would scatter it.
std::string RewrittenLine(const std::string& promptLine, const std::string& tail) {
  const std::string line = promptLine + tail;
  return LineFits(line) ? "\r" + line + "\x1b[K" : std::string();
}

// Shows the time left anew once it has changed.
void Tick(Countdown& countdown) {
  if (!countdown.live) return;
  const int left = SecondsLeft(countdown);
  if (left == countdown.shown) return;
  countdown.shown = left;
  const std::string line = RewrittenLine(countdown.promptLine, box::ClosesIn(left));
  countdown.live = !line.empty();
  WritePrompt(line);
}

// Reads one byte, keeping the time left up to date while it waits; false
// when the terminal is gone or the prompt was abandoned. While the terminal
// is given back nothing is read: a read from the background would stop the
// process, and the timeout with it.
bool ReadByte(unsigned char& byte, Countdown& countdown) {
  for (;;) {
    const Session now = CurrentSession();
    if (now == Session::kIdle) return false;
    pollfd input{TerminalFd(), POLLIN, 0};
    if (now != Session::kAsking) {
      poll(nullptr, 0, kRecheckMs);
      continue;
    }
    const int ready = poll(&input, 1, kRecheckMs);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) {
      Tick(countdown);
      continue;
    }
    if ((input.revents & POLLIN) == 0) return false;  // hung up
    const ssize_t count = read(TerminalFd(), &byte, 1);
    if (count == 1) return true;
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return false;
  }
}

// The button whose key is `character`; 0 for none, and for a key that two
// labels share (French "_Non" and "A_nnuler"), which would be a guess.
int ChoiceFor(const std::vector<Choice>& choices, wchar_t character) {
  const auto key = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(character)));
  int found = 0;
  for (const Choice& choice : choices) {
    if (choice.letter == 0 || choice.letter != key) continue;
    if (found != 0) return 0;
    found = choice.id;
  }
  return found;
}

int WaitForAnswer(const box::Model& model, const std::vector<Choice>& choices,
                  Countdown& countdown) {
  std::string pending;  // the first bytes of a character not yet whole
  for (;;) {
    unsigned char byte;
    if (!ReadByte(byte, countdown)) return 0;
    if (byte == '\r' || byte == '\n') return model.defaultId;
    if (byte == 0x1b) {
      pending.clear();
      pollfd more{TerminalFd(), POLLIN, 0};
      if (poll(&more, 1, kEscapeWaitMs) > 0) {
        // Alt and a key arrive as Escape and the key; the rest of an arrow
        // or function key's sequence is ignored.
        char rest[64];
        const ssize_t count = read(TerminalFd(), rest, sizeof rest);
        if (count < 0 && errno != EINTR && errno != EAGAIN) return 0;
        const std::string_view sequence(rest, count > 0 ? static_cast<std::size_t>(count) : 0);
        const std::optional<Decoded> key = DecodeCharacter(sequence);
        if (key && key->length == sequence.size()) {
          if (const int id = ChoiceFor(choices, key->character)) return id;
        }
        continue;
      }
      if (model.escapeId != 0) return model.escapeId;
      continue;
    }
    // A key outside ASCII comes as several bytes in the locale's charset.
    pending.push_back(static_cast<char>(byte));
    std::mbstate_t shift{};
    wchar_t character = 0;
    const std::size_t length = std::mbrtowc(&character, pending.data(), pending.size(), &shift);
    if (length == static_cast<std::size_t>(-2) && pending.size() < MB_LEN_MAX) continue;
    pending.clear();
    if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) continue;
    if (const int id = ChoiceFor(choices, character)) return id;
  }
}

const std::string& ChoiceName(const std::vector<Choice>& choices, int id) {
  static const std::string kNone;
  for (const Choice& choice : choices) {
    if (choice.id == id) return choice.name;
  }
  return kNone;
}

}  // namespace

int ShowTerminalBox(const std::string& text, const std::string& caption, uint32_t style,
                    int64_t deadline) {
  const OpenResult opened = OpenTerminal();
  if (opened == OpenResult::kNoTerminal) return kNoTerminal;
  if (opened == OpenResult::kInBackground) return kInBackground;
  const box::Model model = box::ModelOf(style);

  // The words in the terminal's own charset.
  box::UseCodeset(nl_langinfo(CODESET));
  std::vector<Choice> choices;
  for (const box::Button& button : model.WindowsOrder()) choices.push_back(MakeChoice(button));

  std::string head = TerminalSafe(caption) + "\n" + TerminalSafe(text);
  if (head.back() != '\n') head.push_back('\n');
  std::string promptLine;
  if (const std::string icon = IconWord(model.icon); !icon.empty()) {
    promptLine.append(icon).push_back(' ');
  }
  for (const Choice& choice : choices) {
    promptLine.append(&choice == &choices.front() ? "" : " ").append(choice.label);
  }
  promptLine.append(" ")
      .append(box::OwnLine("(Enter: %s)", {ChoiceName(choices, model.defaultId)}))
      .append(" ");
  Countdown countdown;
  countdown.promptLine = promptLine;
  countdown.deadline = deadline;
  std::string prompt = head + promptLine;
  if (deadline > 0) {
    countdown.shown = SecondsLeft(countdown);
    const std::string full = box::ClosesIn(countdown.shown);
    countdown.live = CanRewriteLine(promptLine + full);
    prompt = countdown.live ? head + promptLine + full : head + full + "\n" + promptLine;
  }

  BeginPrompt(promptLine);
  WritePrompt(prompt);

  for (;;) {
    const int answer = WaitForAnswer(model, choices, countdown);
    if (answer == 0) {
      EndPrompt(false);
      return 0;
    }
    // The answer takes the place of the time left.
    const std::string& name = ChoiceName(choices, answer);
    std::string answerText = countdown.live ? RewrittenLine(promptLine, name) : std::string();
    if (answerText.empty()) answerText = name;
    switch (TakeAnswer(std::move(answerText))) {
      case AnswerResult::kTaken:
        return answer;
      case AnswerResult::kAbandoned:
        return 0;
      case AnswerResult::kStopped:
        break;  // the key counts as typed while stopped
    }
  }
}

void FinishTerminalBox() {
  // The process ends with the answer it read: only now is it shown, since
  // the timeout may still overrule a key read in its last moment.
  EndPrompt(true);
}

void AbandonTerminalBox() {
  // The timeout ends the process: no answer is shown, whatever was read.
  EndPrompt(false);
}

}  // namespace quivo::tty_box
