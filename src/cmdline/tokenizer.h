#pragma once

#include <string>

#include "request/request.h"

namespace quivo {

// What a token becomes when its closing quote is followed directly by
// another character; read as an option it asks for the usage text in a box.
inline constexpr std::string_view kMalformedQuoteToken = "--DHELP";

// Takes one token off the front of `remaining`, together with the white
// space after it. Only a space separates tokens; a token that starts with a
// double quote runs to the next double quote. Never fails: an empty line
// gives an empty token.
std::string NextToken(RemainingLine& remaining);

}  // namespace quivo
