// The prompt: the box's text, its buttons as words with their keys, the time
// left, and one key read as the answer.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "box/description.h"
#include "box/letters.h"
#include "box/model.h"
#include "box/words.h"
#include "posix/clock.h"
#include "posix/text.h"
#include "tty_box/sequence.h"
#include "tty_box/session.h"
#include "tty_box/tty_box.h"

namespace quivo::tty_box {

namespace {

// A button as the prompt shows it, in the user's language.
struct Choice {
  int id = 0;
  std::string label;  // the key in brackets, "[J]a", or in the label's own parentheses, "はい(Y)"
  std::string name;   // without the key: "Ja", "はい"
};

// A button's words as the terminal shows them, in the locale's charset,
// read as characters.
struct Label {
  int id = 0;
  std::string text;                         // without the mark
  std::vector<std::size_t> starts;          // where each character starts in `text`, then its end
  std::u32string characters;                // what each is; U+FFFD for bytes that are none
  std::size_t mark = std::u32string::npos;  // the character the label marks as its key
};

Label ReadLabel(int id, std::string_view marked) {
  Label label{id, {}, {}, {}, std::u32string::npos};
  const std::size_t keyAt = box::KeyPosition(marked);
  std::mbstate_t shift{};
  for (std::size_t i = 0; i < marked.size();) {
    if (keyAt != std::string_view::npos && i + 1 == keyAt) {
      label.mark = label.characters.size();
      ++i;
      continue;
    }
    wchar_t character = 0;
    std::size_t length = std::mbrtowc(&character, marked.data() + i, marked.size() - i, &shift);
    if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2) ||
        length == 0) {
      shift = {};
      length = 1;
      character = static_cast<wchar_t>(0xfffd);
    }
    label.starts.push_back(label.text.size());
    label.text.append(marked.substr(i, length));
    label.characters.push_back(static_cast<char32_t>(character));
    i += length;
  }
  label.starts.push_back(label.text.size());
  return label;
}

// The button's words, read from the catalog.
Label ButtonWords(const box::Button& button) {
  // The catalog's words reach the terminal as a user's text does.
  Label label = ReadLabel(button.id, posix::OneLine(box::ButtonLabel(button.label)));
  // A key the terminal's charset cannot show arrives as "?", which no one
  // would take for the button's key: the English label keeps a key of its
  // own, and "?" never answers.
  if (label.mark < label.characters.size() && label.characters[label.mark] == U'?') {
    label = ReadLabel(button.id, button.label);
  }
  return label;
}

// The button as the prompt shows it, with `key`, its own.
Choice MakeChoice(const Label& label, const box::OwnKey& key) {
  const std::string& text = label.text;
  const auto part = [&](std::size_t from, std::size_t to) {
    return text.substr(label.starts[from], label.starts[to] - label.starts[from]);
  };
  const std::size_t count = label.characters.size();
  const std::string keyText = key.at == std::string::npos
                                  ? std::string(1, static_cast<char>(key.key))
                                  : part(key.at, key.at + 1);
  Choice choice{label.id, text, text};
  const std::size_t mark = label.mark;
  if (mark != std::u32string::npos && mark > 0 && mark + 1 < count &&
      label.characters[mark - 1] == U'(' && label.characters[mark + 1] == U')') {
    // The language writes the key in parentheses after the word: "はい(_Y)".
    choice.label = part(0, mark) + keyText + part(mark + 1, count);
    std::size_t end = mark - 1;
    while (end > 0 && label.characters[end - 1] == U' ') --end;
    choice.name = part(0, end) + part(mark + 2, count);
  } else if (key.at != std::string::npos) {
    choice.label = part(0, key.at) + "[" + keyText + "]" + part(key.at + 1, count);
  } else {
    choice.label = text + "(" + keyText + ")";
  }
  return choice;
}

// The icon as a word in brackets, in the user's language; empty for none.
std::string IconWord(box::Icon icon) {
  switch (icon) {
    case box::Icon::kStop:
      // TRANSLATORS: The terminal box. The icon of the box, as a word in brackets at the
      // start of the prompt line: the stop icon, which marks an error.
      return posix::OneLine(box::OwnLine("[stop]"));
    case box::Icon::kQuestion:
      // TRANSLATORS: The terminal box. The icon of the box, as a word in brackets at the
      // start of the prompt line: the question icon.
      return posix::OneLine(box::OwnLine("[question]"));
    case box::Icon::kWarning:
      // TRANSLATORS: The terminal box. The icon of the box, as a word in brackets at the
      // start of the prompt line: the warning icon.
      return posix::OneLine(box::OwnLine("[warning]"));
    case box::Icon::kInformation:
      // TRANSLATORS: The terminal box. The icon of the box, as a word in brackets at the
      // start of the prompt line: the information icon.
      return posix::OneLine(box::OwnLine("[information]"));
    case box::Icon::kNone:
      break;
  }
  return {};
}

// The time left, in the catalog's words, shown as a user's text is.
std::string ClosesIn(int seconds) {
  return posix::OneLine(box::ClosesIn(seconds));
}

// After a wait that found nothing for this long, an Escape byte was the
// Escape key and not the start of an arrow key's sequence: a terminal sends
// a sequence at once, a person types slower than this.
constexpr std::chrono::milliseconds kEscapeWait{100};
// How often the time left is looked at while it is shown, and how often a
// prompt in the background looks whether it is in front again.
constexpr std::chrono::milliseconds kRecheck{100};
// How often the terminal's output queue is looked at while it drains.
constexpr std::chrono::milliseconds kDrainRecheck{10};

// Whether `deadline` has come; never without one.
bool HasCome(posix::Deadline deadline) {
  return deadline && posix::Clock::now() >= *deadline;
}

// Columns the text takes on the terminal; -1 when it is not all printable.
int DisplayWidth(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  const std::size_t count = std::mbstowcs(wide.data(), text.c_str(), wide.size());
  if (count == static_cast<std::size_t>(-1)) return -1;
  return wcswidth(wide.data(), count);
}

const std::string& ChoiceName(const std::vector<Choice>& choices, int id) {
  static const std::string kNone;
  for (const Choice& choice : choices) {
    if (choice.id == id) return choice.name;
  }
  return kNone;
}

// How a wait for a key, or for room to write, ended: kNot, it did not end
// the prompt (a key came, the text went out); kQuiet, nothing came in the
// time asked for.
enum class Ended { kNot, kQuiet, kTime, kSignal, kGone };

// One prompt, from the first drawing to its answer or end. The time left at
// the end of the prompt line is rewritten in place each second. That is
// safe only on a terminal that knows the erase-line control and whose width
// is known and holds the whole line, since a carriage return goes back only
// to the start of the last row of a wrapped line. Elsewhere the prompt says
// once how long it waits.
class Prompt {
 public:
  Prompt(Terminal& terminal, const Signals& signals, posix::Deadline deadline,
         std::string_view term)
      : terminal_(terminal),
        signals_(signals),
        deadline_(deadline),
        controls_(ReadsControls(term)),
        reader_(term) {}

  // The first drawing: `head` (the title and the text) and the prompt line.
  // A program killed in full screen can leave the terminal reporting the
  // mouse: the terminal is asked which reporting it does, and what it
  // reports as on is switched off while the prompt asks (MouseModeFound).
  void Start(const std::string& head, std::string promptLine) {
    promptLine_ = std::move(promptLine);
    pending_.clear();
    if (controls_) {
      for (const int mode : kMouseModes) pending_ += "\x1b[?" + std::to_string(mode) + "$p";
    }
    pending_ += head;
    line_ = promptLine_;
    if (deadline_) {
      shown_ = SecondsLeft();
      const std::string full = ClosesIn(shown_);
      live_ = CanRewriteLine(promptLine_ + full);
      if (live_) {
        line_ += full;
      } else {
        pending_ += full + "\n";
      }
    }
  }

  // The prompt line again, after the terminal was taken back.
  void Redraw() {
    pending_ = MouseModes('l');
    line_ = promptLine_;
    if (live_ || ownLine_) {
      shown_ = SecondsLeft();
      line_ += (ownLine_ ? "\n" : "") + ClosesIn(shown_);
    }
  }

  // Writes what is still to be drawn and waits for a key: the button it
  // answers, or how the wait ended.
  Ended Ask(const box::Model& model, const std::vector<box::KeyedButton>& keys, int& answer);

  // Ends the prompt line, with `name` when it was answered, as far as the
  // terminal takes it now.
  void End(const std::string& name) {
    std::string line = name;
    if (live_ && !name.empty()) {
      line = RewrittenLine(name);
      // Too narrow now to rewrite: the name goes below, not after the count.
      if (line.empty()) line = "\n" + name;
    } else if (ownLine_ && !name.empty()) {
      line = "\r" + name + "\x1b[K";
    }
    line.push_back('\n');
    line += MouseModes('h');
    terminal_.WriteNow(line.data(), line.size());
  }

 private:
  // The mouse's reporting (X10, normal, highlight, button, any motion).
  static constexpr int kMouseModes[] = {9, 1000, 1001, 1002, 1003};

  // A mode the terminal reported: mouse reporting that is on is switched
  // off, and back on when the prompt ends.
  void MouseModeFound(const ModeReport& report) {
    if (report.value != 1 || std::find(std::begin(kMouseModes), std::end(kMouseModes),
                                       report.mode) == std::end(kMouseModes)) {
      return;
    }
    if (std::find(mouseModes_.begin(), mouseModes_.end(), report.mode) != mouseModes_.end()) return;
    mouseModes_.push_back(report.mode);
    pending_ += "\x1b[?" + std::to_string(report.mode) + "l";
  }

  // The mouse reporting found on, as DEC private mode controls that set
  // (`action` "h") or reset ("l") it.
  std::string MouseModes(char action) const {
    std::string controls;
    for (const int mode : mouseModes_) controls += "\x1b[?" + std::to_string(mode) + action;
    return controls;
  }

  // Counted to quivo's own deadline, on the clock that quivo keeps: the time
  // it took to get here is not time left.
  int SecondsLeft() const { return box::SecondsLeft(*deadline_, posix::Clock::now()); }

  bool LineFits(const std::string& line) const {
    winsize size{};
    if (ioctl(terminal_.Fd(), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return false;
    const int width = DisplayWidth(line);
    // Not up to the last column: some terminals wrap as soon as it is written.
    return width >= 0 && width < size.ws_col;
  }

  bool CanRewriteLine(const std::string& line) const { return controls_ && LineFits(line); }

  // The prompt line ended with `tail` in place of what followed it, as the
  // terminal controls that rewrite it; empty when the line no longer fits,
  // as on a terminal made narrower meanwhile, where a rewrite would scatter
  // it.
  std::string RewrittenLine(const std::string& tail) const {
    const std::string line = promptLine_ + tail;
    return LineFits(line) ? "\r" + line + "\x1b[K" : std::string();
  }

  // Shows the time left anew once it has changed. A terminal made too
  // narrow for the prompt line meanwhile gets it drawn anew, with the time
  // left on a line of its own below it, rewritten there.
  void Tick() {
    const int left = SecondsLeft();
    if (live_) {
      const std::string line = RewrittenLine(ClosesIn(left));
      if (line.empty()) {
        live_ = false;
        ownLine_ = true;
        shown_ = left;
        pending_ += "\n" + promptLine_ + "\n" + ClosesIn(left);
        return;
      }
      if (left == shown_) return;
      shown_ = left;
      pending_ += line;
      return;
    }
    if (!ownLine_ || left == shown_) return;
    shown_ = left;
    const std::string count = ClosesIn(left);
    pending_ += LineFits(count) ? "\r" + count + "\x1b[K" : "\n" + count;
  }

  bool PastDeadline() const { return HasCome(deadline_); }

  // Writes what is to be drawn, waiting for room as long as the prompt is
  // wanted: a stalled terminal holds neither the deadline nor a signal.
  Ended Flush() {
    for (;;) {
      if (const Ended ended = Write(); ended != Ended::kNot) return ended;
      if (line_.empty()) return Ended::kNot;
      if (const Ended ended = DiscardTypeahead(); ended != Ended::kNot) return ended;
      pending_ += line_;
      line_.clear();
    }
  }

  // Waits for `events` on `fd` (none: -1), for at most `most`: the signal
  // or the deadline that ended the wait, else kNot.
  Ended Await(int fd, short events, std::optional<std::chrono::milliseconds> most) {
    switch (Wait(fd, events, deadline_, most, signals_)) {
      case Waited::kSignal:
        return Ended::kSignal;
      case Waited::kTime:
        return PastDeadline() ? Ended::kTime : Ended::kNot;
      case Waited::kReady:
        break;
    }
    return Ended::kNot;
  }

  // Keys typed while the text above the prompt line was going out, however
  // long that took on a slow link, do not answer: once it is on the screen
  // (no longer in the terminal's output queue) they are read and dropped,
  // and then the prompt line is written. A key sent on seeing the prompt
  // line, as a script's expect does, always counts. What the terminal
  // reports meanwhile still counts too.
  Ended DiscardTypeahead() {
    for (int queued = 0; ioctl(terminal_.Fd(), TIOCOUTQ, &queued) == 0 && queued > 0;) {
      if (const Ended ended = Await(-1, 0, kDrainRecheck); ended != Ended::kNot) return ended;
    }
    unsigned char typed[256];
    for (ssize_t count; (count = read(terminal_.Fd(), typed, sizeof typed)) > 0;) {
      for (ssize_t i = 0; i < count; ++i) {
        reader_.Read(typed[i]);
        if (const std::optional<ModeReport> report = reader_.TakeModeReport()) {
          MouseModeFound(*report);
        }
      }
    }
    // An Escape typed early is no Escape key either.
    if (reader_.WaitsBriefly()) reader_.Quiet();
    return Ended::kNot;
  }

  // Writes what is pending, waiting for room.
  Ended Write() {
    while (!pending_.empty()) {
      const ssize_t written = write(terminal_.Fd(), pending_.data(), pending_.size());
      if (written > 0) {
        pending_.erase(0, static_cast<std::size_t>(written));
        continue;
      }
      if (written < 0 && errno != EAGAIN && errno != EINTR) return Ended::kGone;
      if (const Ended ended = Await(terminal_.Fd(), POLLOUT, std::nullopt); ended != Ended::kNot) {
        return ended;
      }
    }
    return Ended::kNot;
  }

  // Waits for the next byte, for at most `most` (none: no limit), keeping
  // the time left up to date meanwhile.
  Ended ReadByte(unsigned char& byte, std::optional<std::chrono::milliseconds> most = {}) {
    for (;;) {
      if (const Ended ended = Flush(); ended != Ended::kNot) return ended;
      const bool ticking = live_ || ownLine_;
      const std::optional<std::chrono::milliseconds> wait =
          ticking && (!most || *most > kRecheck) ? kRecheck : most;
      switch (Wait(terminal_.Fd(), POLLIN, deadline_, wait, signals_)) {
        case Waited::kSignal:
          return Ended::kSignal;
        case Waited::kTime:
          if (PastDeadline()) return Ended::kTime;
          if (wait == most) return Ended::kQuiet;
          Tick();
          continue;
        case Waited::kReady:
          break;
      }
      const ssize_t count = read(terminal_.Fd(), &byte, 1);
      if (count == 1) return Ended::kNot;
      if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return Ended::kGone;  // hung up
    }
  }

  Terminal& terminal_;
  const Signals& signals_;
  const posix::Deadline deadline_;
  std::string promptLine_;
  std::string pending_;   // still to be written
  bool live_ = false;     // the prompt line is being rewritten
  bool ownLine_ = false;  // the time left is being rewritten on a line of its own
  int shown_ = 0;         // the seconds the line shows
  const bool controls_;   // the terminal reads ECMA-48's controls
  std::string line_;      // the prompt line, written once what is pending is out
  KeyReader reader_;
  std::vector<int> mouseModes_;  // the mouse reporting found on
};

Ended Prompt::Ask(const box::Model& model, const std::vector<box::KeyedButton>& keys, int& answer) {
  for (;;) {
    unsigned char byte = 0;
    const Ended ended =
        ReadByte(byte, reader_.WaitsBriefly() ? std::optional(kEscapeWait) : std::nullopt);
    if (ended == Ended::kQuiet) {
      // Nothing followed: the Escape key, or the end of a key's sequence.
      if (reader_.Quiet() && model.escapeId != 0) {
        answer = model.escapeId;
        return Ended::kNot;
      }
      continue;
    }
    if (ended != Ended::kNot) return ended;
    const std::optional<char32_t> key = reader_.Read(byte);
    if (const std::optional<ModeReport> report = reader_.TakeModeReport()) MouseModeFound(*report);
    if (!key) continue;
    if (*key == U'\r' || *key == U'\n') {
      answer = model.defaultId;
      return Ended::kNot;
    }
    if (const int id = box::AnsweredBy(keys, *key)) {
      answer = id;
      return Ended::kNot;
    }
  }
}

}  // namespace

Outcome ShowTerminalBox(const std::string& text, const std::string& caption, uint32_t style,
                        posix::Deadline deadline) {
  // Declared first, so released last: on every way out, the terminal is put
  // back before a signal noted meanwhile acts.
  Signals signals;
  Terminal terminal;
  switch (terminal.Open()) {
    case OpenResult::kNoTerminal:
      return {Outcome::Kind::kNoTerminal, 0};
    case OpenResult::kInBackground:
      return {Outcome::Kind::kInBackground, 0};
    case OpenResult::kOpened:
      break;
  }
  const box::Model model = box::ModelOf(style);
  // Every button's key is shown, so every button takes one of its own.
  std::vector<Label> labels;
  std::vector<std::u32string> characters;
  std::vector<std::size_t> marks;
  for (const box::Button& button : model.WindowsOrder()) {
    labels.push_back(ButtonWords(button));
    characters.push_back(labels.back().characters);
    marks.push_back(labels.back().mark);
  }
  const std::vector<box::OwnKey> own = box::DistinctKeys(characters, marks);
  std::vector<Choice> choices;
  std::vector<box::KeyedButton> keys;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    choices.push_back(MakeChoice(labels[i], own[i]));
    keys.push_back({labels[i].id, own[i].key});
  }

  std::string head = posix::TerminalSafe(caption) + "\n" + posix::TerminalSafe(text);
  if (head.back() != '\n') head.push_back('\n');
  std::string promptLine;
  if (const std::string icon = IconWord(model.icon); !icon.empty()) {
    promptLine.append(icon).push_back(' ');
  }
  for (const Choice& choice : choices) {
    promptLine.append(&choice == &choices.front() ? "" : " ").append(choice.label);
  }
  // TRANSLATORS: The end of the prompt line: the button that the Enter key answers.
  // Name the key as it is labelled on the user's keyboard.
  const std::string enter = box::OwnLine("(Enter: %s)", {ChoiceName(choices, model.defaultId)});
  promptLine.append(" ").append(posix::OneLine(enter)).append(" ");

  const char* term = std::getenv("TERM");
  Prompt prompt(terminal, signals, deadline, term != nullptr ? term : "");
  prompt.Start(head, std::move(promptLine));
  for (;;) {
    signals.Catch();
    // Continued in the background (`bg`): the terminal belongs to the job in
    // front, and a read would stop quivo, and its deadline with it. It waits
    // to be brought back, and the deadline still holds.
    while (!terminal.InForeground()) {
      if (Wait(-1, 0, deadline, kRecheck, signals) == Waited::kSignal) break;
      if (HasCome(deadline)) {
        signals.Release();
        return {Outcome::Kind::kTimedOut, 0};
      }
    }
    // Another quivo's prompt on this terminal goes first.
    while (!signals.Noted() && !terminal.Hold()) {
      if (Wait(-1, 0, deadline, kRecheck, signals) == Waited::kSignal) break;
      if (HasCome(deadline)) {
        signals.Release();
        return {Outcome::Kind::kTimedOut, 0};
      }
    }
    Ended ended = Ended::kSignal;
    int answer = 0;
    if (!signals.Noted()) {
      terminal.Take();
      ended = prompt.Ask(model, keys, answer);
      // A key read once the deadline has passed, before the wait saw it
      // pass, is too late.
      if (ended == Ended::kNot && HasCome(deadline)) {
        ended = Ended::kTime;
      }
      if (terminal.InForeground()) {
        prompt.End(ended == Ended::kNot ? ChoiceName(choices, answer) : std::string());
      }
      terminal.GiveBack();
    }
    // The terminal is put back: whatever was noted may act now. A signal
    // that ends quivo ends it here.
    if (signals.Release()) {
      // Stopped, and continued; or a stop that could not stop quivo. Either
      // way the prompt goes on, drawn again once quivo is in front.
      prompt.Redraw();
      continue;
    }
    switch (ended) {
      case Ended::kNot:
        return {Outcome::Kind::kAnswered, answer};
      case Ended::kTime:
        return {Outcome::Kind::kTimedOut, 0};
      case Ended::kQuiet:
      case Ended::kGone:
      case Ended::kSignal:
        break;
    }
    return {Outcome::Kind::kGone, 0};
  }
}

}  // namespace quivo::tty_box
