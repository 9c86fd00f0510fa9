// The escape sequences (ECMA-48) that a terminal sends among the keys typed
// at the prompt: read to their end and dropped, so that no byte of one is
// taken for a key.
#pragma once

namespace quivo::tty_box {

// Where the reading of a key stands: keys, or somewhere in an escape
// sequence (ECMA-48) that a terminal sends for an arrow, a function key, a
// paste's bracket or an answer of its own. No byte of a sequence is a key.
enum class In {
  kKeys,
  kEscape,         // just after an Escape byte, waiting briefly for more
  kAfterEscape,    // a lone Escape that meant nothing: "[" or "O" still begins a sequence
  kSequence,       // a control sequence (CSI) or SS3, up to its final byte
  kIntermediates,  // an escape sequence's intermediate bytes, up to its final byte
  kString,         // a control string (OSC, DCS, SOS, PM, APC), up to ST or BEL
  kStringEscape,   // an Escape byte in a control string: ST if "\" follows
};

// The state that `byte` leads to from `in`; `key` is set when the byte is a
// key after all. A control that cannot be part of a sequence ends it and is
// dropped: a sequence cut short never makes a key answer.
In Step(In in, unsigned char byte, unsigned char previous, bool& key);

// The 8-bit form of a sequence's introducer (U+009B, a raw 0x9B in UTF-8):
// where it leads; kKeys for any other character.
In EightBitIntroducer(char32_t character);

}  // namespace quivo::tty_box
