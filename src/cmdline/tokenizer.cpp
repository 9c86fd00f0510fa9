/*
 * Cuts the next token off the front of a raw line in two steps: up to the next space, then, if it
 * opens with a quote that is not closed yet, on to the closing quote or the end of the line.
 */
#include "cmdline/tokenizer.h"

#include "common/text.h"

namespace quivo {

std::string NextToken(RemainingLine& remaining) {
  // The shell has split these already; its quotes are gone, and any left
  // are the user's own text.
  if (!remaining.IsRawLine()) return remaining.TakeArgument();

  std::string_view rest = remaining.View();
  if (rest.empty()) return std::string();

  std::size_t end = FindChar(rest, ' ');
  if (end == std::string_view::npos) end = rest.size();
  std::string token(rest.substr(0, end));
  remaining.Advance(end);
  rest = remaining.View();

  if (FirstCharIs(token, '"')) {
    if (LastCharIs(token, '"')) {
      token.pop_back();
    } else {
      const std::size_t close = FindChar(rest, '"');
      if (close == std::string_view::npos) {
        token.append(rest);
        remaining.Advance(rest.size());
      } else {
        token.append(rest.substr(0, close));
        remaining.Advance(close + 1);
      }
      rest = remaining.View();
    }
    // A lone quote counts as opening and closing at once and is already gone here, so the token
    // may be empty.
    if (!token.empty()) token.erase(0, 1);
  }

  // For "a b"c the rest is c at this point.
  if (!rest.empty() && rest.front() != ' ') {
    remaining.ClearAtMalformedQuote();
    return std::string(kMalformedQuoteToken);
  }
  remaining.Advance(LeadingWhiteSpace(rest));
  return token;
}

}  // namespace quivo
