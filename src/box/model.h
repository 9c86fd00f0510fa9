// One model of a message box, decoded once from the style word and read by
// every box that quivo draws itself (the terminal box, the GTK box): which
// icon, which buttons in which order, what Enter and Escape mean.
#pragma once

#include <cstdint>
#include <span>

#include "fill_in/fill_in.h"

namespace quivo::box {

enum class Icon { kNone, kStop, kQuestion, kWarning, kInformation };

// The untranslated labels, with the mnemonic marked by an underscore as GTK
// writes it.
// TRANSLATORS: Button labels: the underscore marks the key that answers the
// button. Languages that write the key in parentheses after the word keep the
// Windows letter: "中止(_A)". OK, Cancel, Yes and No are taken from GTK's own
// catalog first; these are for systems without it and should read the same.
inline constexpr const char* kOkLabel = N_("_OK");
inline constexpr const char* kCancelLabel = N_("_Cancel");
inline constexpr const char* kYesLabel = N_("_Yes");
inline constexpr const char* kNoLabel = N_("_No");
inline constexpr const char* kAbortLabel = N_("_Abort");
inline constexpr const char* kRetryLabel = N_("_Retry");
inline constexpr const char* kIgnoreLabel = N_("_Ignore");

struct Button {
  int id;             // the Win32 button code it answers with
  const char* label;  // untranslated, the key marked by an underscore as GTK writes it
};

struct Model {
  Icon icon = Icon::kNone;
  // The buttons in Windows' order, which the terminal box shows and a copy
  // of the box lists.
  Button windowsOrder[3] = {};
  // The same buttons as a GTK dialog places them: the affirmative one on
  // the right.
  Button desktopOrder[3] = {};
  int count = 0;
  int defaultId = 0;  // what Enter answers: the first button in Windows' order
  int escapeId = 0;   // what Escape and the close control answer; 0: nothing
  bool topmost = false;

  std::span<const Button> WindowsOrder() const { return {windowsOrder, windowsOrder + count}; }
  std::span<const Button> DesktopOrder() const { return {desktopOrder, desktopOrder + count}; }
  // Whether a box of this model has the button `id`.
  bool HasButton(int id) const;
};

// An unknown button set is shown as OK alone, as Windows does.
Model ModelOf(uint32_t style);

}  // namespace quivo::box
