#include "tty_box/sequence.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cwchar>

namespace quivo::tty_box {

namespace {

constexpr unsigned char kEsc = 0x1b, kBel = 0x07, kCan = 0x18, kSub = 0x1a;

// Bytes of a sequence kept for what it reports; a longer one is only read.
constexpr std::size_t kKeptParameters = 32;

// A mouse report in the X10 form (CSI M): the button and two coordinates,
// each one byte, or one UTF-8 character under mode 1005.
constexpr int kMousePayload = 3;

// Whether `term` names a terminal of `family`: "vt52", "vt52-basic",
// "cons25".
bool Names(std::string_view term, std::string_view family) {
  return term.starts_with(family) && (term.size() == family.size() || term[family.size()] == '-' ||
                                      (term[family.size()] >= '0' && term[family.size()] <= '9'));
}

}  // namespace

bool ReadsControls(std::string_view term) {
  return !term.empty() && term != "dumb" && !Names(term, "vt52");
}

KeyReader::KeyReader(std::string_view term)
    : terminal_(Names(term, "vt52")   ? Terminal::kVt52
                : Names(term, "cons") ? Terminal::kSyscons
                                      : Terminal::kEcma48) {}

void KeyReader::Begin(In in, unsigned char introducer) {
  in_ = in;
  introducer_ = introducer;
  parameters_.clear();
  longSequence_ = false;
}

void KeyReader::EndSequence(unsigned char final) {
  // DECRPM: "?" mode ";" value "$" "y".
  if (final != 'y' || longSequence_ || parameters_.size() < 5 || parameters_.front() != '?' ||
      parameters_.back() != '$') {
    return;
  }
  const char* at = parameters_.data() + 1;
  const char* end = parameters_.data() + parameters_.size() - 1;
  ModeReport report;
  auto [afterMode, modeError] = std::from_chars(at, end, report.mode);
  if (modeError != std::errc() || afterMode == end || *afterMode != ';') return;
  auto [afterValue, valueError] = std::from_chars(afterMode + 1, end, report.value);
  if (valueError != std::errc() || afterValue != end) return;
  report_ = report;
}

KeyReader::In KeyReader::InSequence(unsigned char byte, bool& key) {
  key = false;
  // The FreeBSD console ends its function keys at the first letter or
  // bracket (F1: CSI M, F42: CSI [).
  if (introducer_ == '[' && parameters_.empty() && !longSequence_ &&
      terminal_ != Terminal::kSyscons) {
    // The Linux console's and Cygwin's F1 to F5: CSI "[" and a letter.
    if (byte == '[') return In::kConsoleKey;
    // A mouse report in the X10 form, with its fixed bytes after the "M".
    if (byte == 'M') {
      payload_ = kMousePayload;
      payloadTrail_ = false;
      return In::kMouse;
    }
  }
  // rxvt's keys with Shift end in "$" after one number (Shift+Delete:
  // CSI 3 $); where "$" goes on to a final byte, in the terminal's reports,
  // more than a number came before it.
  if (byte == '$' && introducer_ == '[' && !longSequence_ &&
      parameters_.find_first_not_of("0123456789") == std::string::npos) {
    return In::kKeys;
  }
  if (byte >= 0x20 && byte <= 0x3f) {
    if (parameters_.size() < kKeptParameters) {
      parameters_.push_back(static_cast<char>(byte));
    } else {
      longSequence_ = true;
    }
    return In::kSequence;
  }
  if (byte >= 0x40 && byte <= 0x7e) {
    EndSequence(byte);
    return In::kKeys;
  }
  // Not part of a sequence, the byte ends it: printable, it is a key.
  key = byte >= 0x20 && byte != 0x7f && byte < 0x80;
  return In::kKeys;
}

KeyReader::In KeyReader::InMouse(unsigned char byte) {
  // Under mode 1005 a coordinate past 95 comes as a two-byte UTF-8
  // character; its second byte is part of the same coordinate.
  if (payloadTrail_ && byte >= 0x80 && byte <= 0xbf) {
    payloadTrail_ = false;
    return payload_ > 0 ? In::kMouse : In::kKeys;
  }
  payloadTrail_ = byte >= 0xc2 && byte <= 0xdf;
  --payload_;
  return payload_ > 0 || payloadTrail_ ? In::kMouse : In::kKeys;
}

KeyReader::In KeyReader::Step(In in, unsigned char byte, bool& key) {
  key = false;
  if (byte == kEsc && in != In::kString && in != In::kMouse) return In::kEscape;
  switch (in) {
    case In::kKeys:
      key = true;
      return In::kKeys;
    case In::kEscape:
    case In::kAfterEscape:
      // A VT52 knows no control sequences or strings.
      if (terminal_ == Terminal::kVt52 && in == In::kEscape) {
        if (byte == '?') return In::kVt52Keypad;
        if (byte >= 0x40 && byte <= 0x7e) return In::kKeys;
      }
      if (byte == '[' || byte == 'O') {
        Begin(In::kSequence, byte);
        return In::kSequence;
      }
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
      return InSequence(byte, key);
    case In::kConsoleKey:
    case In::kVt52Keypad:
      if (byte >= 0x40 && byte <= 0x7e) return In::kKeys;
      break;
    case In::kMouse:
      return InMouse(byte);
    case In::kIntermediates:
      if (byte >= 0x20 && byte <= 0x2f) return In::kIntermediates;
      if (byte >= 0x30 && byte <= 0x7e) return In::kKeys;
      break;
    case In::kString:
      if (byte == kEsc) return In::kStringEscape;
      if (byte == kBel) return In::kKeys;
      // The 8-bit ST, alone in a single-byte charset or as UTF-8's C2 9C.
      if (byte == 0x9c && (MB_CUR_MAX == 1 || previous_ == 0xc2)) return In::kKeys;
      if (byte == '\r' || byte == '\n' || byte == kCan || byte == kSub) break;
      return In::kString;
    case In::kStringEscape:
      if (byte == '\\') return In::kKeys;
      return Step(In::kEscape, byte, key);
  }
  // Not part of a sequence, the byte ends it: printable, it is a key.
  key = byte >= 0x20 && byte != 0x7f && byte < 0x80;
  return In::kKeys;
}

std::optional<char32_t> KeyReader::Read(unsigned char byte) {
  bool key = false;
  in_ = Step(in_, byte, key);
  previous_ = byte;
  if (!key) {
    partial_.clear();
    return std::nullopt;
  }
  // A key outside ASCII comes as several bytes in the locale's charset.
  partial_.push_back(static_cast<char>(byte));
  std::mbstate_t shift{};
  wchar_t character = 0;
  const std::size_t length = std::mbrtowc(&character, partial_.data(), partial_.size(), &shift);
  if (length == static_cast<std::size_t>(-2) && partial_.size() < MB_LEN_MAX) return std::nullopt;
  const bool lone = partial_.size() == 1;
  partial_.clear();
  if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) {
    // A raw C1 byte that is no character of the charset still begins a
    // sequence for a terminal that sends them.
    if (lone && byte >= 0x80 && byte <= 0x9f) character = static_cast<wchar_t>(byte);
  }
  // The 8-bit form of a sequence's introducer (U+009B, a raw 0x9B in UTF-8).
  switch (static_cast<char32_t>(character)) {
    case 0x9b:  // CSI
      Begin(In::kSequence, '[');
      return std::nullopt;
    case 0x8f:  // SS3
      Begin(In::kSequence, 'O');
      return std::nullopt;
    case 0x90:  // DCS
    case 0x98:  // SOS
    case 0x9d:  // OSC
    case 0x9e:  // PM
    case 0x9f:  // APC
      in_ = In::kString;
      return std::nullopt;
    default:
      break;
  }
  if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) {
    return std::nullopt;
  }
  return static_cast<char32_t>(character);
}

bool KeyReader::WaitsBriefly() const {
  // GNU Mach's console sends CSI 9 for Delete, with no final byte.
  return in_ == In::kEscape ||
         (in_ == In::kSequence && introducer_ == '[' && parameters_ == "9" && !longSequence_);
}

bool KeyReader::Quiet() {
  if (in_ == In::kEscape) {
    in_ = In::kAfterEscape;
    return true;
  }
  if (WaitsBriefly()) in_ = In::kKeys;
  return false;
}

std::optional<ModeReport> KeyReader::TakeModeReport() {
  std::optional<ModeReport> report = report_;
  report_.reset();
  return report;
}

}  // namespace quivo::tty_box
