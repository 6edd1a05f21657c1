// Text at the edges of the script engine.
//
// The script engine keeps strings as CESU-8: every UTF-16 code unit on its own
// in the UTF-8 pattern, so a pair of surrogates takes two 3-byte sequences and
// a lone surrogate survives. ToEngineText writes that form; FromEngineText
// reads it back to the exact code units, and also takes a 4-byte UTF-8
// sequence as its surrogate pair. Bytes that fit neither become U+FFFD, one
// per byte, so nothing is cut.
#pragma once

#include <string>
#include <string_view>

namespace cefstandin {

std::string ToEngineText(std::u16string_view text);
std::u16string FromEngineText(std::string_view engineText);

}  // namespace cefstandin
