#include "request/request.h"

namespace quivo {

void RemainingLine::PutBack(std::string_view token) {
  const std::size_t needed = token.size() + (Empty() ? 0 : 1);
  if (Empty()) {
    Assign(std::string(token));
    return;
  }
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

}  // namespace quivo
