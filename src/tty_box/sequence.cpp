#include "tty_box/sequence.h"

#include <cstdlib>

namespace quivo::tty_box {

namespace {

constexpr unsigned char kEsc = 0x1b, kBel = 0x07, kCan = 0x18, kSub = 0x1a;

}  // namespace

In Step(In in, unsigned char byte, unsigned char previous, bool& key) {
  key = false;
  if (byte == kEsc && in != In::kString) return In::kEscape;
  switch (in) {
    case In::kKeys:
      key = true;
      return In::kKeys;
    case In::kEscape:
    case In::kAfterEscape:
      if (byte == '[' || byte == 'O') return In::kSequence;
      if (in == In::kEscape) {
        if (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_') {
          return In::kString;
        }
        if (byte >= 0x20 && byte <= 0x2f) return In::kIntermediates;
      }
      // Alt and a key arrive as Escape and the key, which answers as the
      // key does.
      key = in == In::kAfterEscape || byte >= 0x20;
      return In::kKeys;
    case In::kSequence:
      if (byte >= 0x20 && byte <= 0x3f) return In::kSequence;
      if (byte >= 0x40 && byte <= 0x7e) return In::kKeys;
      break;
    case In::kIntermediates:
      if (byte >= 0x20 && byte <= 0x2f) return In::kIntermediates;
      if (byte >= 0x30 && byte <= 0x7e) return In::kKeys;
      break;
    case In::kString:
      if (byte == kEsc) return In::kStringEscape;
      if (byte == kBel) return In::kKeys;
      // The 8-bit ST, alone in a single-byte charset or as UTF-8's C2 9C.
      if (byte == 0x9c && (MB_CUR_MAX == 1 || previous == 0xc2)) return In::kKeys;
      if (byte == '\r' || byte == '\n' || byte == kCan || byte == kSub) break;
      return In::kString;
    case In::kStringEscape:
      if (byte == '\\') return In::kKeys;
      return Step(In::kEscape, byte, previous, key);
  }
  // Not part of a sequence, the byte ends it: printable, it is a key.
  key = byte >= 0x20 && byte != 0x7f && byte < 0x80;
  return In::kKeys;
}

In EightBitIntroducer(char32_t character) {
  switch (character) {
    case 0x9b:  // CSI
    case 0x8f:  // SS3
      return In::kSequence;
    case 0x90:  // DCS
    case 0x98:  // SOS
    case 0x9d:  // OSC
    case 0x9e:  // PM
    case 0x9f:  // APC
      return In::kString;
    default:
      return In::kKeys;
  }
}

}  // namespace quivo::tty_box
