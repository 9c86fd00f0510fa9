#include <algorithm>
#include <array>
#include <new>
#include <optional>

#include "cmdline/interpret.h"
#include "help/help.h"
#include "platform/platform.h"

namespace quivo {

namespace {

constexpr std::string_view kNotFoundTitle = "ファイルが見つかりません ： ";
constexpr std::string_view kProcessingTitle = "ファイル処理エラー ： ";

// Text-mode reading: each CR LF pair becomes LF in one left-to-right pass,
// and the first Ctrl-Z ends the text. A CR at the end of one chunk waits for
// the next so that a pair split between two reads is still seen.
class TextModeDecoder {
 public:
  // Appends the decoded bytes of `chunk` to `out`. Returns false once Ctrl-Z
  // has ended the text.
  bool Feed(std::string_view chunk, std::string& out) {
    const std::size_t end = chunk.find('\x1a');
    const bool ended = end != std::string_view::npos;
    if (ended) chunk = chunk.substr(0, end);
    if (pendingCr_ && !chunk.empty()) {
      pendingCr_ = false;
      if (chunk.front() != '\n') out.push_back('\r');
    }
    // Copy the runs between carriage returns whole; a long file is mostly
    // such runs.
    for (std::size_t cr; (cr = chunk.find('\r')) != std::string_view::npos;) {
      out.append(chunk.substr(0, cr));
      if (cr + 1 == chunk.size()) {
        pendingCr_ = true;
        chunk = {};
        break;
      }
      if (chunk[cr + 1] != '\n') out.push_back('\r');
      chunk.remove_prefix(cr + 1);
    }
    out.append(chunk);
    if (ended) Flush(out);
    return !ended;
  }
  void Flush(std::string& out) {
    if (pendingCr_) out.push_back('\r');
    pendingCr_ = false;
  }

 private:
  bool pendingCr_ = false;
};

// How much of a file without a byte-order mark is looked at to tell its
// encoding: one read's worth.
constexpr std::size_t kSampleSize = 64 * 1024;

// Whether `sample`, the start of a file without a mark (`whole`: all of it),
// is UTF-16LE text, as `cmd /u` and many Windows programs write it, by the
// tests of Windows' own IsTextUnicode. Text in a byte encoding has no NUL
// bytes, while UTF-16LE has one in every character below U+0100; so it is
// UTF-16LE when most of its characters are such, or it holds a line end, a
// tab or a space in UTF-16 (which an Asian text has between characters that
// are all above U+00FF). It is not when its length is odd, or it holds what
// no UTF-16 text holds: U+0000, a reversed mark, U+FFFF, CR LF packed into
// one unit (a byte encoding's line end at an even offset), a surrogate out
// of its pair.
bool LooksLikeUtf16Le(std::string_view sample, bool whole) {
  if (sample.size() < 2 || (whole && sample.size() % 2 != 0)) return false;
  const std::size_t units = sample.size() / 2;
  std::size_t narrow = 0;
  bool spacing = false;
  bool highSurrogate = false;
  for (std::size_t i = 0; i < units; ++i) {
    const auto unit = static_cast<char16_t>(static_cast<unsigned char>(sample[2 * i]) |
                                            static_cast<unsigned char>(sample[2 * i + 1]) << 8);
    if (unit == 0x0000 || unit == 0xFFFE || unit == 0xFFFF || unit == 0x0A0D) return false;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (low != highSurrogate) return false;
    highSurrogate = unit >= 0xD800 && unit <= 0xDBFF;
    if (unit <= 0x00FF) ++narrow;
    if (unit == u'\t' || unit == u'\n' || unit == u'\r' || unit == u' ' || unit == 0x3000) {
      spacing = true;
    }
  }
  // A pair cut by the end of a sample goes on after it.
  if (highSurrogate && whole) return false;
  return spacing || narrow * 2 > units;
}

// A message file's text, added to the message as it is read. A byte-order
// mark names the encoding and is not shown; a file without one is UTF-16LE
// when it looks like it (LooksLikeUtf16Le), else UTF-8 when it is valid
// UTF-8 beyond ASCII, else in the system's encoding. The line rules apply to
// the decoded text, and a NUL, which would end the text where it goes, is
// shown as a replacement character.
class MessageText {
 public:
  explicit MessageText(std::string& message) : message_(message), start_(message.size()) {}

  // Takes the next bytes of the file. Returns false once the text has ended
  // (Ctrl-Z) or grown past the cap.
  bool Feed(std::string_view bytes) {
    if (!encoding_) {
      // The encoding is told once a sample is there, or at the end.
      head_.append(bytes);
      if (head_.size() < kSampleSize) return true;
      return FeedHead(false);
    }
    if (*encoding_ == platform::TextEncoding::kUtf16Le ||
        *encoding_ == platform::TextEncoding::kUtf16Be) {
      return FeedUtf16(bytes);
    }
    // In UTF-8 and in the system's encodings (ANSI code pages, locale
    // charsets) CR, LF and Ctrl-Z are never part of another character: the
    // line rules apply to the bytes alike, which are decoded at the end in
    // one go, once it is known whether all of them are UTF-8. The cap bounds
    // the bytes read here and the decoded text at the end.
    raw_ += bytes.size();
    if (raw_ > kMessageFileCap) {
      tooLarge_ = true;
      return false;
    }
    ended_ = !lines_.Feed(bytes, message_);
    return !ended_;
  }

  // The end of the file, read whole.
  void End() {
    using platform::TextEncoding;
    if (!encoding_) FeedHead(true);
    if (!ended_) {
      if (!utf16Pending_.empty()) {
        // Half a character at the end becomes a replacement.
        platform::DecodeText(utf16Pending_, 0, *encoding_);
        lines_.Feed(utf16Pending_, message_);
      }
      lines_.Flush(message_);
    }
    if (*encoding_ == TextEncoding::kUtf8) {
      platform::DecodeText(message_, start_, TextEncoding::kUtf8);
    } else if (*encoding_ == TextEncoding::kSystem) {
      // Text in ASCII alone reads the same in every encoding.
      const std::string_view text = std::string_view(message_).substr(start_);
      if (platform::IsUtf8BeyondAscii(text)) {
        platform::DecodeText(message_, start_, TextEncoding::kUtf8);
      } else if (std::any_of(text.begin(), text.end(),
                             [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        platform::DecodeText(message_, start_, TextEncoding::kSystem);
      }
    }
    ShowNuls();
    if (message_.size() - start_ > kMessageFileCap) tooLarge_ = true;
  }

  bool TooLarge() const { return tooLarge_; }

 private:
  // `whole`: the head is all of the file.
  bool FeedHead(bool whole) {
    using platform::TextEncoding;
    static constexpr struct {
      std::string_view mark;
      TextEncoding encoding;
    } kMarks[] = {
        {"\xEF\xBB\xBF", TextEncoding::kUtf8},
        {"\xFF\xFE", TextEncoding::kUtf16Le},
        {"\xFE\xFF", TextEncoding::kUtf16Be},
    };
    std::string_view head = head_;
    for (const auto& mark : kMarks) {
      if (head.starts_with(mark.mark)) {
        encoding_ = mark.encoding;
        head.remove_prefix(mark.mark.size());
        break;
      }
    }
    if (!encoding_) {
      encoding_ = LooksLikeUtf16Le(head, whole) ? TextEncoding::kUtf16Le : TextEncoding::kSystem;
    }
    const std::string bytes(head);
    head_.clear();
    return Feed(bytes);
  }

  bool FeedUtf16(std::string_view bytes) {
    // Decoded in whole code units, and a surrogate pair is never cut in two.
    utf16Pending_.append(bytes);
    std::size_t whole = utf16Pending_.size() & ~std::size_t{1};
    if (whole >= 2) {
      const std::size_t high =
          *encoding_ == platform::TextEncoding::kUtf16Le ? whole - 1 : whole - 2;
      const auto unit = static_cast<unsigned char>(utf16Pending_[high]);
      if (unit >= 0xD8 && unit <= 0xDB) whole -= 2;
    }
    std::string text = utf16Pending_.substr(0, whole);
    utf16Pending_.erase(0, whole);
    platform::DecodeText(text, 0, *encoding_);
    ended_ = !lines_.Feed(text, message_);
    if (message_.size() - start_ > kMessageFileCap) {
      tooLarge_ = true;
      return false;
    }
    return !ended_;
  }

  // A NUL ends a text that goes to the system's box, and is no character
  // on a console: the replacement character stands for it, and all that
  // follows stays.
  void ShowNuls() {
    const auto text = message_.begin() + static_cast<std::ptrdiff_t>(start_);
    const auto nuls = static_cast<std::size_t>(std::count(text, message_.end(), '\0'));
    if (nuls == 0) return;
    const std::string replacement = platform::BuiltInText("\uFFFD");
    // In place, from the back: the text may be tens of megabytes.
    std::size_t from = message_.size();
    message_.resize(from + nuls * (replacement.size() - 1));
    std::size_t to = message_.size();
    while (from > start_) {
      const char c = message_[--from];
      if (c != '\0') {
        message_[--to] = c;
      } else {
        to -= replacement.size();
        message_.replace(to, replacement.size(), replacement);
      }
    }
  }

  std::string& message_;
  const std::size_t start_;
  std::optional<platform::TextEncoding> encoding_;
  std::string head_;
  std::string utf16Pending_;
  std::size_t raw_ = 0;
  bool tooLarge_ = false;
  bool ended_ = false;  // by Ctrl-Z
  TextModeDecoder lines_;
};

bool NotFound(Request& request, const std::string& name) {
  request.presetExitCode = kExitParameterError;
  request.mode = OutputMode::kShow;
  request.remaining.Assign(ComposeHelp(request.programName, HelpLayout::kBox));
  request.title = platform::BuiltInText(kNotFoundTitle).append(name);
  request.titleRank = kRankHelp;
  return false;
}

bool ProcessingError(Request& request, const std::string& name, int error) {
  request.presetExitCode = kExitExecutionError;
  request.mode = OutputMode::kShow;
  request.title = platform::BuiltInText(kProcessingTitle).append(name);
  request.titleRank = kRankHelp;
  // The box says why this file could not be read, not what an earlier one
  // held: that text would hide the reason, and could be tens of megabytes.
  request.message = {};
  request.fromFile = false;
  // With no error code the rest of the command line stays as it is.
  if (error != 0) {
    std::string text;
    if (!platform::ErrorText(error, text)) text.clear();
    request.remaining.Assign(std::move(text));
  }
  return false;
}

}  // namespace

bool ReadMessageFile(Request& request, const std::string& name) {
  if (platform::QueryFileStatus(name) == platform::FileStatus::kNotFound) {
    return NotFound(request, name);
  }
  platform::FileReader reader;
  if (!platform::OpenFileForReading(name, reader)) {
    return ProcessingError(request, name, reader.error);
  }

  // The file's text goes straight onto the message: a message file may be
  // tens of megabytes, and a second copy would double the peak.
  std::string& message = request.message;
  const std::size_t start = message.size();
  MessageText text(message);
  std::array<char, 64 * 1024> buffer;
  int error = 0;
  bool failed = false;
  try {
    for (;;) {
      const long count = platform::ReadFileBytes(reader, buffer.data(), buffer.size());
      if (count < 0) {
        failed = true;
        error = reader.error;
        break;
      }
      if (count == 0) break;
      if (!text.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(count)))) break;
    }
    if (!failed && !text.TooLarge()) text.End();
    if (!failed && text.TooLarge()) {
      failed = true;
      error = platform::FileTooLargeError();
    }
    // Each line of the file is followed by a line feed: a text that does
    // not end with one gets it, an empty text stays empty.
    if (!failed && message.size() > start && message.back() != '\n') message.push_back('\n');
  } catch (const std::bad_alloc&) {
    // The message cannot be held: a file error like any other, with the
    // system's text for it, rather than the end of the process.
    failed = true;
    error = platform::OutOfMemoryError();
  }
  platform::CloseFile(reader);

  if (failed) return ProcessingError(request, name, error);
  request.fromFile = true;
  return true;
}

}  // namespace quivo
