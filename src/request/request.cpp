/*
 * Keeps the unread rest of the command line in one of two forms, fixed at construction by split_.
 * A raw line is an offset into one string, split arguments are an index into a list. Taking a
 * token moves the offset or index forward, and PutBack moves it back where there is room.
 */
#include "request/request.h"

namespace quivo {

bool RemainingLine::StartsWith(char c) const {
  if (Empty()) return false;
  const std::string_view next = split_ ? std::string_view(arguments_[next_]) : View();
  return !next.empty() && next.front() == c;
}

bool RemainingLine::NextIs(std::string_view word) const {
  if (Empty()) return false;
  if (split_) return arguments_[next_] == word;
  const std::string_view rest = View();
  // A rest shorter than `word` fails the comparison before it is indexed. "-time 5" matches
  // "-time", "-timer" does not.
  return rest.substr(0, word.size()) == word &&
         (rest.size() == word.size() || rest[word.size()] == ' ');
}

std::string RemainingLine::Text() const {
  if (!split_) return std::string(View());
  std::size_t size = 0;
  for (std::size_t i = next_; i < arguments_.size(); ++i) size += arguments_[i].size() + 1;
  std::string text;
  text.reserve(size);
  for (std::size_t i = next_; i < arguments_.size(); ++i) {
    if (i > next_) text.push_back(' ');
    text.append(arguments_[i]);
  }
  return text;
}

void RemainingLine::Assign(std::string text) {
  if (split_) {
    arguments_.assign(1, std::move(text));
    next_ = 0;
    return;
  }
  text_ = std::move(text);
  pos_ = 0;
}

void RemainingLine::Clear() {
  text_.clear();
  pos_ = 0;
  arguments_.clear();
  next_ = 0;
}

void RemainingLine::PutBack(std::string_view token) {
  if (token.empty()) return;
  if (split_) {
    if (next_ > 0) {
      arguments_[--next_] = std::string(token);
    } else {
      arguments_.insert(arguments_.begin(), std::string(token));
    }
    return;
  }
  if (Empty()) {
    Assign(std::string(token));
    return;
  }
  const std::size_t needed = token.size() + 1;
  // With "-t msg" and pos_ at 3, putting back "-t" needs 3, so token and space are written at 0
  // and "msg" stays in place.
  if (needed <= pos_) {
    pos_ -= needed;
    text_.replace(pos_, token.size(), token);
    text_[pos_ + token.size()] = ' ';
    return;
  }
  std::string rebuilt;
  rebuilt.reserve(needed + text_.size() - pos_);
  rebuilt.append(token).append(1, ' ').append(View());
  Assign(std::move(rebuilt));
}

std::string RemainingLine::TakeArgument() {
  // The emptied slot stays behind next_, where PutBack can refill it. An empty argument also
  // returns "", so Empty() must be asked first.
  return split_ && !Empty() ? std::move(arguments_[next_++]) : std::string();
}

}  // namespace quivo
