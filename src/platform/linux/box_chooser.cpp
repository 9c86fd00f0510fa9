// The box on Linux: a graphical box when there is a display and one of the
// graphical boxes' programs shows it, otherwise a prompt on the controlling
// terminal, otherwise none, with the reason. A graphical box is a program of
// its own, so console runs and the terminal box never load a GUI library and
// quivo runs where none is installed. Every wait is on this, quivo's only
// thread, until the deadline.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "box/model.h"
#include "box/words.h"
#include "platform/linux/box_order.h"
#include "platform/linux/launcher.h"
#include "platform/linux/paths.h"
#include "platform/linux/session.h"
#include "platform/linux/session_box.h"
#include "platform/platform.h"
#include "posix/clock.h"
#include "posix/display.h"
#include "tty_box/tty_box.h"

namespace quivo::platform {

namespace {

BoxOutcome AskSomeBox(const std::string& text, const std::string& caption, uint32_t style,
                      Deadline deadline, int timeout) {
  // Why there is no graphical box. A reason from a program that ran tells
  // more than that another one was not found, and stays.
  std::string why;
  bool cannotStart = false;  // a program was there, but no process for it
  const posix::Displays displays = posix::NamedDisplays();
  if (!displays.Any()) {
    // TRANSLATORS: Why no box could be shown: a reason, the %s of the texts about the terminal.
    why = box::OwnLine("no display (DISPLAY and WAYLAND_DISPLAY are not set)");
  } else {
    // The desktop's own toolkit first (box_order.h); the next is tried when
    // one is not found, cannot be started or says it cannot show the box.
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    const bool topOnWayland = box::ModelOf(style).topmost && !displays.wayland.empty();
    for (const char* name : GraphicalBoxOrder(desktops != nullptr ? desktops : "", topOnWayland)) {
      // Only where quivo's own folder or its installation says: never from
      // the caller's current folder.
      const std::optional<std::string> program = FoundBoxProgram(name);
      if (!program) {
        if (why.empty()) why = NotFoundReason(name);
        continue;
      }
      BoxLauncher launcher;
      if (!launcher.Start(*program, CatalogDirectory(), why)) {
        cannotStart = true;
        continue;
      }
      BoxOutcome outcome = launcher.Ask(text, caption, style, deadline, timeout);
      if (outcome.kind != BoxOutcome::Kind::kNotShown) return outcome;
      why = std::move(outcome.reason);
    }
  }

  // The deadline may have come while the graphical boxes were tried: the
  // terminal is then no place to ask.
  if (deadline && Clock::now() >= *deadline) return {BoxOutcome::Kind::kTimedOut, 0, {}};
  const tty_box::Outcome asked = tty_box::ShowTerminalBox(text, caption, style, deadline);
  switch (asked.kind) {
    case tty_box::Outcome::Kind::kAnswered:
      return {BoxOutcome::Kind::kAnswered, asked.button, {}};
    case tty_box::Outcome::Kind::kTimedOut:
      return {BoxOutcome::Kind::kTimedOut, 0, {}};
    case tty_box::Outcome::Kind::kGone:
      return {BoxOutcome::Kind::kLost, 0, box::OwnLine("the terminal went away")};
    case tty_box::Outcome::Kind::kNoTerminal:
    case tty_box::Outcome::Kind::kInBackground:
      break;
  }
  // Neither a display nor a terminal of its own (cron, a service, setsid):
  // the person's graphical session, where logind knows one.
  if (asked.kind == tty_box::Outcome::Kind::kNoTerminal && !displays.Any()) {
    Session session;
    std::string noSession;
    switch (FindSession(deadline, session, noSession)) {
      case SessionSearch::kNoLogind:
        break;
      case SessionSearch::kNone:
        return {BoxOutcome::Kind::kNotShown, 0,
                // TRANSLATORS: Why no box could be shown, then for whom no graphical
                // session was found.
                box::OwnLine("%s, there is no terminal to ask on, and %s", {why, noSession})};
      case SessionSearch::kFound:
        return AskInSession(session, text, caption, style, deadline, timeout);
    }
  }
  std::string reason =
      asked.kind == tty_box::Outcome::Kind::kInBackground
          ? box::OwnLine("%s, and quivo runs in the background of its terminal", {why})
          // TRANSLATORS: A reason, then why the terminal box could not ask either.
          : box::OwnLine("%s, and there is no terminal to ask on", {why});
  // Nothing at all could show the box, not even a process be made for one:
  // the "program fail" of a box that cannot be started, whose own box needs
  // a process too.
  return {cannotStart ? BoxOutcome::Kind::kProgramFail : BoxOutcome::Kind::kNotShown, 0,
          std::move(reason)};
}

}  // namespace

BoxOutcome ShowBox(std::string text, const std::string& caption, uint32_t style, Deadline deadline,
                   int timeout) {
  // GLib's slice allocator keeps magazines of its own beside malloc's:
  // plain malloc gives the box about 6 % less PSS (14.6 against 15.5 MB)
  // and a 40 MB message its window about 7 % sooner, measured in one
  // interleaved run against the build without it. A user's own setting wins.
  setenv("G_SLICE", "always-malloc", 0);
  BindCatalogs();
  return AskSomeBox(text, caption, style, deadline, timeout);
}

}  // namespace quivo::platform
