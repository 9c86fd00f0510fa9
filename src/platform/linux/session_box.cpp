#include "platform/linux/session_box.h"

#include <unistd.h>

#include "box/words.h"
#include "platform/linux/box_order.h"
#include "platform/linux/bus_property.h"
#include "platform/linux/launcher.h"
#include "platform/linux/paths.h"
#include "posix/clock.h"

namespace quivo::platform {

BoxOutcome AskInSession(const Session& session, const std::string& text, const std::string& caption,
                        uint32_t style, Deadline deadline, int timeout) {
  // Which programs there are is quivo's own business, known before the fork;
  // which comes first is the session's desktop's, known only to the box's
  // process.
  FoundPrograms programs;
  std::string why;
  for (const char* name : GraphicalBoxOrder("")) {
    if (std::optional<std::string> place = FoundBoxProgram(name)) {
      programs.emplace_back(name, std::move(*place));
    } else if (programs.empty() && why.empty()) {
      why = NotFoundReason(name);
    }
  }

  // TRANSLATORS: Names the box in quivo's lines about it; the user's name.
  const std::string name = box::OwnLine("the box in the session of %s", {session.user});
  bool cannotStart = false;
  for (std::size_t attempt = 0; attempt < programs.size(); ++attempt) {
    if (deadline && Clock::now() >= *deadline) return {BoxOutcome::Kind::kTimedOut, 0, {}};
    // A user's bus that does not answer counts as no environment.
    const SessionStart start{&session, &programs, attempt, BusUntil(deadline)};
    BoxLauncher launcher;
    if (!launcher.Start(name, CatalogDirectory(), why, &start)) {
      cannotStart = true;
      continue;
    }
    BoxOutcome outcome = launcher.Ask(text, caption, style, deadline, timeout);
    if (outcome.kind != BoxOutcome::Kind::kNotShown) return outcome;
    why = std::move(outcome.reason);
  }
  if (cannotStart) return {BoxOutcome::Kind::kProgramFail, 0, {}};
  return {BoxOutcome::Kind::kNotShown, 0,
          box::OwnLine("%s, and there is no terminal to ask on", {why})};
}

}  // namespace quivo::platform
