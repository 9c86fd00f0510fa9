/*
 * Decodes a style word into a Model. The masked button bits pick a row of a constant table, the
 * masked icon bits go through a switch, and ModelOf copies both results out. The row's count
 * travels along, since the Model's spans, and HasButton through them, rely on it to leave out
 * unused slots.
 */
#include "box/model.h"

#include <iterator>

#include "win32_codes/win32_codes.h"

namespace quivo::box {

namespace {

constexpr Button kOk{kIdOk, kOkLabel};
constexpr Button kCancel{kIdCancel, kCancelLabel};
constexpr Button kYes{kIdYes, kYesLabel};
constexpr Button kNo{kIdNo, kNoLabel};
constexpr Button kAbort{kIdAbort, kAbortLabel};
constexpr Button kRetry{kIdRetry, kRetryLabel};
constexpr Button kIgnore{kIdIgnore, kIgnoreLabel};

struct ButtonSet {
  // Both orders must hold the same buttons in their first `count` slots, and the first one here
  // becomes the default.
  Button windowsOrder[3];
  Button desktopOrder[3];
  int count;
  int escapeId;
};

// Indexed by the style's button code. Escape answers only where the set has
// a way out: Cancel, or OK alone.
constexpr ButtonSet kButtonSets[] = {
    {{kOk}, {kOk}, 1, kIdOk},                                      // MB_OK
    {{kOk, kCancel}, {kCancel, kOk}, 2, kIdCancel},                // MB_OKCANCEL
    {{kAbort, kRetry, kIgnore}, {kAbort, kIgnore, kRetry}, 3, 0},  // MB_ABORTRETRYIGNORE
    {{kYes, kNo, kCancel}, {kCancel, kNo, kYes}, 3, kIdCancel},    // MB_YESNOCANCEL
    {{kYes, kNo}, {kNo, kYes}, 2, 0},                              // MB_YESNO
    {{kRetry, kCancel}, {kCancel, kRetry}, 2, kIdCancel},          // MB_RETRYCANCEL
};

Icon IconOf(uint32_t style) {
  // The masked bits are compared as one value, not as separate flags; a combination not listed
  // gives no icon.
  switch (style & kMbIconMask) {
    case kMbIconStop:
      return Icon::kStop;
    case kMbIconQuestion:
      return Icon::kQuestion;
    case kMbIconExclamation:
      return Icon::kWarning;
    case kMbIconInformation:
      return Icon::kInformation;
    default:
      return Icon::kNone;
  }
}

}  // namespace

bool Model::HasButton(int id) const {
  // Unused slots have id 0, so walking the whole array would make id 0 look present.
  for (const Button& button : WindowsOrder()) {
    if (button.id == id) return true;
  }
  return false;
}

Model ModelOf(uint32_t style) {
  const uint32_t buttons = style & kMbTypeMask;
  // The table has rows 0 to 5; a value of 6 or more would read past its end and takes row 0
  // instead.
  const ButtonSet& set = buttons < std::size(kButtonSets) ? kButtonSets[buttons] : kButtonSets[0];
  Model model;
  model.icon = IconOf(style);
  for (int i = 0; i < set.count; ++i) {
    model.windowsOrder[i] = set.windowsOrder[i];
    model.desktopOrder[i] = set.desktopOrder[i];
  }
  model.count = set.count;
  model.defaultId = set.windowsOrder[0].id;
  model.escapeId = set.escapeId;
  model.topmost = (style & kMbTopmost) != 0;
  return model;
}

}  // namespace quivo::box
