// The keys typed at the prompt, told apart from the escape sequences
// (ECMA-48) that a terminal sends among them for an arrow, a function key,
// a mouse event, a paste's bracket or an answer of its own. Every sequence
// is read to the end its terminal gives it and dropped: no byte of one is a
// key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quivo::tty_box {

// A DEC private mode as the terminal reported it (DECRPM: CSI ? mode ;
// value $ y): 1 set, 2 reset, 3 set for good, 4 reset for good, 0 unknown.
struct ModeReport {
  int mode = 0;
  int value = 0;
};

// Whether the terminal that `term` names (TERM) reads ECMA-48's control
// sequences: not a dumb one, nor a VT52.
bool ReadsControls(std::string_view term);

class KeyReader {
 public:
  // `term` names the terminal (TERM): a VT52 sends Escape and one letter
  // for its keys, where other terminals send Alt and the letter so; the
  // FreeBSD console (cons25 and its kin) sends F1 as CSI M and F42 as
  // CSI [, where others begin a mouse report and the Linux console's F1.
  explicit KeyReader(std::string_view term);

  // The character that `byte` completes, in the locale's charset, when it
  // is a key; nothing for a byte of a sequence, and while a character's
  // bytes are still coming.
  std::optional<char32_t> Read(unsigned char byte);

  // Whether what was read so far is complete if nothing follows at once:
  // an Escape byte alone is the Escape key, and a few terminals end a key
  // where a sequence could go on. The caller waits briefly and calls Quiet
  // when nothing came.
  bool WaitsBriefly() const;
  // Nothing followed: true when that was the Escape key.
  bool Quiet();

  // The mode report in the sequence just read, once.
  std::optional<ModeReport> TakeModeReport();

 private:
  enum class In {
    kKeys,
    kEscape,         // just after an Escape byte, waiting briefly for more
    kAfterEscape,    // a lone Escape that meant nothing: "[" or "O" still begins a sequence
    kSequence,       // a control sequence (CSI) or SS3, up to its final byte
    kConsoleKey,     // the Linux console's function key, CSI "[" and one letter
    kVt52Keypad,     // a VT52's keypad key, Escape "?" and one letter
    kMouse,          // the fixed bytes of a mouse report (CSI M)
    kIntermediates,  // an escape sequence's intermediate bytes, up to its final byte
    kString,         // a control string (OSC, DCS, SOS, PM, APC), up to ST or BEL
    kStringEscape,   // an Escape byte in a control string: ST if "\" follows
  };

  In Step(In in, unsigned char byte, bool& key);
  In InSequence(unsigned char byte, bool& key);
  In InMouse(unsigned char byte);
  void Begin(In in, unsigned char introducer);
  void EndSequence(unsigned char final);

  enum class Terminal { kEcma48, kVt52, kSyscons };
  const Terminal terminal_;
  In in_ = In::kKeys;
  unsigned char previous_ = 0;
  unsigned char introducer_ = 0;  // "[" for CSI, "O" for SS3
  std::string parameters_;        // the sequence's bytes between introducer and final
  bool longSequence_ = false;     // more of them than are kept
  int payload_ = 0;               // bytes of a mouse report still to come
  bool payloadTrail_ = false;     // a mouse report's coordinate is a UTF-8 pair
  std::string partial_;           // the first bytes of a character not yet whole
  std::optional<ModeReport> report_;
};

}  // namespace quivo::tty_box
