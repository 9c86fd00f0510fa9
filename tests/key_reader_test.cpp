// The terminal box's reader of keys among escape sequences, byte by byte:
// what a terminal sends for a key that is no letter, for the mouse or as an
// answer of its own never comes out as a key.
#include <gtest/gtest.h>
#include <locale.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tty_box/sequence.h"

namespace quivo::tty_box {
namespace {

// The keys that `pieces` come out as, the pieces read one after another
// with a pause between them (where the reader waits briefly, the pause is
// longer than that wait). Each key as its character, in UTF-8.
std::u32string KeysOf(KeyReader& reader, const std::vector<std::string>& pieces) {
  std::u32string keys;
  for (const std::string& piece : pieces) {
    for (const char byte : piece) {
      if (const auto key = reader.Read(static_cast<unsigned char>(byte))) keys.push_back(*key);
    }
    if (reader.WaitsBriefly() && reader.Quiet()) keys.push_back(U'\x1b');
  }
  return keys;
}

// The C locale reads no byte past ASCII; the terminal box reads the
// user's charset.
class InLocale {
 public:
  explicit InLocale(const char* name) : before_(setlocale(LC_CTYPE, nullptr)) {
    ok_ = setlocale(LC_CTYPE, name) != nullptr;
  }
  ~InLocale() { setlocale(LC_CTYPE, before_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string before_;
  bool ok_ = false;
};

TEST(KeyReader, SequencesAreNoKeys) {
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::u32string keys;
    const char* locale = "C.UTF-8";
    const char* term = "xterm";
  } rows[] = {
      {"letters", {"yN"}, U"yN"},
      {"a character of several bytes", {"\xc3\xa9"}, U"\u00e9"},
      {"an arrow", {"\x1b[Ai"}, U"i"},
      {"SS3", {"\x1bORi"}, U"i"},
      {"Alt and a key", {"\x1bn"}, U"n"},
      {"the Escape key alone", {"\x1b", "i"}, U"\x1bi"},
      {"an arrow whose Escape comes apart", {"\x1b", "[A", "i"}, U"\x1bi"},
      {"parameters in pieces", {"\x1b[1;", "5", "A", "i"}, U"i"},
      {"intermediates", {"\x1b(Ai"}, U"i"},
      {"OSC ended by BEL", {"\x1b]11;rgb:aaaa/bbbb/cccc\x07i"}, U"i"},
      {"OSC ended by ST", {"\x1b]0;title\x1b\\i"}, U"i"},
      {"DCS", {"\x1bPra\x1b\\i"}, U"i"},
      {"a long control sequence", {"\x1b[" + std::string(300, '1') + "Ri"}, U"i"},
      {"the 8-bit CSI in UTF-8",
       {"\xc2\x9b"
        "A\x9b"
        "Ri"},
       U"i"},
      {"the 8-bit CSI and SS3 in Latin-1",
       {"\x9b"
        "A\x8fRi"},
       U"i",
       "en_US.ISO-8859-1"},
      {"a sequence cut short by a control", {"\x1b[1\ri"}, U"i"},
      // Mouse reports: X10 (a click at column 79, "o"; at 89, "y"; a move
      // in mode 1003), X10 with mode 1005's UTF-8 coordinates, urxvt's, SGR's.
      {"an X10 click", {"\x1b[M o!", "\x1b[M#o!", "i"}, U"i"},
      {"an X10 click at column 89", {"\x1b[M y!\x1b[M#y!i"}, U"i"},
      {"X10 pointer movement", {"\x1b[MCcY\x1b[MCdY\x1b[MCeYi"}, U"i"},
      {"an X10 report with an Escape byte", {"\x1b[M \x1b!i"}, U"i"},
      {"mode 1005, a coordinate past 95", {"\x1b[M \xc2\x80!i"}, U"i"},
      {"mode 1005, both coordinates past 95", {"\x1b[M \xc2\x80\xc3\x81i"}, U"i"},
      {"an urxvt report", {"\x1b[32;79;5Mi"}, U"i"},
      {"SGR reports", {"\x1b[<0;79;5M\x1b[<0;79;5mi"}, U"i"},
      {"keypad Enter is no mouse report", {"\x1bOMi"}, U"i"},
      // The Linux console's and Cygwin's F1 to F5.
      {"console F1 to F5", {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[Ei"}, U"i"},
      // rxvt's Shift keys end in "$"; GNU Mach's Delete has no final byte.
      {"rxvt Shift+Delete", {"\x1b[3$", "i"}, U"i"},
      {"rxvt Shift+Home at once", {"\x1b[7$i"}, U"i"},
      {"rxvt Shift+Insert, bare", {"\x1b[$i"}, U"i"},
      {"GNU Mach's Delete", {"\x1b[9", "i"}, U"i"},
      {"CSI 9 and a final byte at once", {"\x1b[9~i"}, U"i"},
      // A mode report's "$" is an intermediate.
      {"a mode report", {"\x1b[?1000;1$yi"}, U"i"},
      // A VT52's arrows and keypad are Escape and a letter; elsewhere that
      // is Alt and the letter.
      {"a VT52's arrows and keypad",
       {"\x1b"
        "A\x1b"
        "D\x1b?qi"},
       U"i",
       "C.UTF-8",
       "vt52"},
      {"Alt and letters elsewhere",
       {"\x1b"
        "A\x1b"
        "D"},
       U"AD"},
      {"the FreeBSD console's F1 and F42", {"\x1b[M\x1b[[i"}, U"i", "C.UTF-8", "cons25"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const InLocale locale(row.locale);
    if (!locale.ok()) {
      ADD_FAILURE() << "locale not generated: " << row.locale;
      continue;
    }
    KeyReader reader(row.term);
    EXPECT_EQ(KeysOf(reader, row.pieces), row.keys);
  }
}

TEST(KeyReader, ModeReports) {
  const InLocale locale("C.UTF-8");
  const struct {
    std::string bytes;
    int mode, value;  // 0 0: no report
  } rows[] = {
      {"\x1b[?1000;1$y", 1000, 1},
      {"\x1b[?1003;2$y", 1003, 2},
      {"\x1b[?9;0$y", 9, 0},
      {"\x9b?1002;3$y", 1002, 3},
      // An ANSI mode (never asked for), a malformed report, one too long to keep, other
      // sequences.
      {"\x1b[1000;1$y", 0, 0},
      {"\x1b[?1000$y", 0, 0},
      {"\x1b[?1000;1;2$y", 0, 0},
      {"\x1b[?" + std::string(40, '1') + ";1$y", 0, 0},
      {"\x1b[?1000;1$p", 0, 0},
      {"\x1b[?1000;1y", 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bytes.substr(1));
    KeyReader reader("xterm");
    EXPECT_EQ(KeysOf(reader, {row.bytes}), U"");
    const std::optional<ModeReport> report = reader.TakeModeReport();
    if (row.mode == 0) {
      EXPECT_FALSE(report.has_value());
      continue;
    }
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->mode, row.mode);
    EXPECT_EQ(report->value, row.value);
    EXPECT_FALSE(reader.TakeModeReport().has_value());
  }
}

std::string Output(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// A string capability as infocmp writes it, in bytes.
std::string Unescape(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '^' && i + 1 < text.size()) {
      const char next = text[++i];
      bytes.push_back(next == '?' ? '\x7f' : static_cast<char>(next & 0x1f));
      continue;
    }
    if (c != '\\' || i + 1 == text.size()) {
      bytes.push_back(c);
      continue;
    }
    const char next = text[++i];
    static const std::map<char, char> kNamed = {
        {'E', '\x1b'}, {'e', '\x1b'}, {'n', '\n'}, {'l', '\n'},  {'r', '\r'},
        {'t', '\t'},   {'b', '\b'},   {'f', '\f'}, {'s', ' '},   {'^', '^'},
        {'\\', '\\'},  {',', ','},    {':', ':'},  {'0', '\x80'}};
    if (next >= '0' && next <= '7' && i + 2 < text.size() && text[i + 1] >= '0' &&
        text[i + 1] <= '7') {
      bytes.push_back(static_cast<char>(std::stoi(text.substr(i, 3), nullptr, 8)));
      i += 2;
    } else if (const auto named = kNamed.find(next); named != kNamed.end()) {
      bytes.push_back(named->second);
    } else {
      bytes.push_back(next);
    }
  }
  return bytes;
}

// Every key string of every terminal description installed (the function
// keys, the keypad, the cursor and editing keys, with and without
// modifiers), each followed by a letter typed a moment later: only the
// letter comes out as a key that could answer. A control character may
// come out (Backspace, Ctrl-Z): no button answers one.
TEST(KeyReader, NoInstalledTerminalsKeyAnswers) {
  const InLocale locale("C.UTF-8");
  const std::string entries = Output("toe -a 2>/dev/null");
  if (entries.empty()) GTEST_SKIP() << "toe (ncurses-bin) lists no terminal descriptions";
  int walked = 0;
  for (std::size_t at = 0, end; at < entries.size(); at = end + 1) {
    end = entries.find('\n', at);
    if (end == std::string::npos) end = entries.size();
    const std::string line = entries.substr(at, end - at);
    const std::string name = line.substr(0, line.find_first_of(" \t"));
    if (name.empty() ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                               "0123456789.+-_") != std::string::npos) {
      continue;
    }
    const std::string description = Output("infocmp -1 -x -q '" + name + "' 2>/dev/null");
    for (std::size_t from = 0, stop; from < description.size(); from = stop + 1) {
      stop = description.find('\n', from);
      if (stop == std::string::npos) stop = description.size();
      std::string capability = description.substr(from, stop - from);
      capability.erase(0, capability.find_first_not_of(" \t"));
      const std::size_t equals = capability.find('=');
      if (capability.size() < 2 || capability[0] != 'k' || equals == std::string::npos ||
          capability.back() != ',') {
        continue;
      }
      const std::string cap = capability.substr(0, equals);
      std::string sent = Unescape(capability.substr(equals + 1, capability.size() - equals - 2));
      // The mouse's prefix: a report follows it, X10's fixed bytes or SGR's
      // parameters.
      if (cap == "kmous") sent += sent.back() == 'M' ? " !!" : "0;1;1M";
      SCOPED_TRACE(name + " " + capability);
      KeyReader reader(name);
      const std::u32string keys = KeysOf(reader, {sent, "i"});
      ASSERT_FALSE(keys.empty());
      EXPECT_EQ(keys.back(), U'i');
      for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
        EXPECT_TRUE(keys[k] < 0x20 || keys[k] == 0x7f) << "key " << static_cast<int>(keys[k]);
      }
      ++walked;
    }
  }
  EXPECT_GT(walked, 0) << "no key strings found in " << entries.size() << " bytes of toe";
}

}  // namespace
}  // namespace quivo::tty_box
