#pragma once

#include <string>

#include "request/request.h"

namespace quivo {

// What a token becomes when its closing quote is followed directly by
// another character; read as an option it asks for the usage text in a box.
inline constexpr std::string_view kMalformedQuoteToken = "--DHELP";

// Takes one token off the front of `remaining`. From a raw line it takes the
// white space after the token too: only a space separates tokens there, and a
// token that starts with a double quote runs to the next double quote. From
// arguments it takes the next argument as it is. Never fails: when nothing is
// left the token is empty.
std::string NextToken(RemainingLine& remaining);

}  // namespace quivo
