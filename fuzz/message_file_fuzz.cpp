// The message file reader on arbitrary bytes, checked against a plain
// model: the text that a byte-order mark names, or UTF-16LE without one
// where the bytes look like it (UTF-16 decoded by hand, a broken unit or
// half a unit becoming U+FFFD), then one left-to-right pass of CR LF to LF
// over the text before the first Ctrl-Z, each line followed by a line feed,
// each NUL shown as U+FFFD. The C locale, in which the fuzzer runs, is taken
// as UTF-8. The inputs stay below the reader's 64 KiB sample.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cmdline/interpret.h"
#include "utf8/utf8.h"

using namespace quivo;

namespace {

std::string path;

std::string Utf16ToUtf8(const std::string& bytes, bool little) {
  std::string out;
  const auto unit = [&](std::size_t at) -> uint32_t {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    return little ? (second << 8 | first) : (first << 8 | second);
  };
  std::size_t pos = 0;
  for (; pos + 1 < bytes.size(); pos += 2) {
    const uint32_t u = unit(pos);
    if (u >= 0xD800 && u <= 0xDBFF && pos + 3 < bytes.size() && unit(pos + 2) >= 0xDC00 &&
        unit(pos + 2) <= 0xDFFF) {
      utf8::Append(out, 0x10000 + ((u - 0xD800) << 10) + (unit(pos + 2) - 0xDC00));
      pos += 2;
    } else {
      utf8::Append(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
  }
  if (pos < bytes.size()) utf8::Append(out, 0xFFFD);
  return out;
}

// UTF-16LE without a mark: an even length; no U+0000, U+FFFE, U+FFFF or
// CR LF in one unit; surrogates only in pairs; and a tab, line end, space or
// U+3000 among the units, or more than half of them below U+0100.
bool UnmarkedUtf16Le(const std::string& bytes) {
  if (bytes.empty() || bytes.size() % 2 != 0) return false;
  std::vector<uint32_t> units;
  for (std::size_t at = 0; at < bytes.size(); at += 2) {
    units.push_back(static_cast<unsigned char>(bytes[at]) |
                    static_cast<unsigned char>(bytes[at + 1]) << 8);
  }
  std::size_t below0100 = 0;
  bool spacing = false;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const uint32_t u = units[i];
    if (u == 0 || u == 0xFFFE || u == 0xFFFF || u == 0x0A0D) return false;
    const bool high = u >= 0xD800 && u <= 0xDBFF;
    const bool low = u >= 0xDC00 && u <= 0xDFFF;
    const bool afterHigh = i > 0 && units[i - 1] >= 0xD800 && units[i - 1] <= 0xDBFF;
    if (low != afterHigh) return false;
    if (high && i + 1 == units.size()) return false;
    if (u < 0x100) ++below0100;
    if (u == '\t' || u == '\n' || u == '\r' || u == ' ' || u == 0x3000) spacing = true;
  }
  return spacing || below0100 * 2 > units.size();
}

std::string Model(const std::string& bytes) {
  std::string decoded = bytes;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    decoded = bytes.substr(3);
  } else if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    decoded = Utf16ToUtf8(bytes.substr(2), bytes[0] == '\xFF');
  } else if (UnmarkedUtf16Le(bytes)) {
    decoded = Utf16ToUtf8(bytes, true);
  }
  const std::string text = decoded.substr(0, decoded.find('\x1a'));
  std::string converted;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\0') {
      converted += "\uFFFD";
    } else {
      converted.push_back(text[i]);
    }
  }
  if (!converted.empty() && converted.back() != '\n') converted.push_back('\n');
  return converted;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "quivo-fuzz-file-XXXXXX").string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) abort();
  close(fd);
  path = pattern;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Beyond the sample the encoding is told from its start alone.
  if (size >= 64 * 1024) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) abort();
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);

  Request request;
  request.message = "kept:";
  if (!ReadMessageFile(request, path) || !request.fromFile) abort();
  if (request.message != "kept:" + Model(bytes)) {
    fprintf(stderr, "the reader's text differs from the model\n");
    abort();
  }
  if (request.message.find('\x1a') != std::string::npos) abort();
  return 0;
}
