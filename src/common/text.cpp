#include "common/text.h"

#include "platform/platform.h"

namespace quivo {

std::size_t FindChar(std::string_view text, char c, std::size_t from) {
  for (std::size_t pos = from; pos < text.size();) {
    if (text[pos] == c) return pos;
    pos += platform::CharLength(text, pos);
  }
  return std::string_view::npos;
}

std::size_t LastCharStart(std::string_view text) {
  std::size_t last = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size(); pos += platform::CharLength(text, pos)) last = pos;
  return last;
}

bool FirstCharIs(std::string_view text, char c) {
  return !text.empty() && text.front() == c;
}

bool LastCharIs(std::string_view text, char c) {
  // Bytes below 0x40 are never the second byte of a double-byte character
  // (nor part of a UTF-8 sequence), so for them the last byte decides and a
  // long message is not walked from its start.
  if (static_cast<unsigned char>(c) < 0x40) return !text.empty() && text.back() == c;
  const std::size_t last = LastCharStart(text);
  return last != std::string_view::npos && last + 1 == text.size() && text[last] == c;
}

std::size_t LeadingWhiteSpace(std::string_view text) {
  std::size_t count = 0;
  while (count < text.size() && IsWhiteSpace(text[count])) ++count;
  return count;
}

std::size_t LengthWithoutTrailingWhiteSpace(std::string_view text) {
  std::size_t length = text.size();
  while (length > 0 && IsWhiteSpace(text[length - 1])) --length;
  return length;
}

}  // namespace quivo
