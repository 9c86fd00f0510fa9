// The interface of the GTK box module, a shared object that the Linux box
// loads only when a graphical box is wanted, so that the quivo binary itself
// links no GUI library. Plain C types, since the two sides are loaded apart.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Called when the box is lost while it is up (the display went away, or
// another program destroyed the window), with the reason as a sentence
// fragment. It must not return.
typedef void (*QuivoBoxLost)(void* context, const char* reason);

// Shows the box, with the seconds left when `timeout` is above 0, and returns
// the Win32 code of the pressed button. Returns 0 when no box could be
// shown, with the reason in `why` (NUL-terminated, cut to `whySize`).
typedef int (*QuivoGtkShowBox)(const char* text, std::size_t textLength, const char* caption,
                               std::size_t captionLength, uint32_t style, int timeout,
                               QuivoBoxLost lost, void* lostContext, char* why,
                               std::size_t whySize);

// The "program fail" box with `caption`; 0 when it could not be shown. A lost
// box is reported as for the message box.
typedef int (*QuivoGtkShowFailBox)(const char* caption, QuivoBoxLost lost, void* lostContext,
                                   char* why, std::size_t whySize);
}

// The module's file name and the names of its two entries.
inline constexpr const char* kGtkModuleName = "quivo-gtk.so";
inline constexpr const char* kGtkShowBoxSymbol = "quivo_gtk_show_box";
inline constexpr const char* kGtkShowFailBoxSymbol = "quivo_gtk_show_fail_box";
