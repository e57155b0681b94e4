// Printing token sequences as text.
#pragma once


#include "syntax/token.h"

namespace kestrix {

// One canonical text per token sequence: equal tokens give equal text,
// different tokens different text, spans never matter. Used to compare
// types and bounds.
Text canonical_text(const TokenBuffer& buf, TokenRange r);
inline Text canonical_text(const TokenBuffer& buf) {
  return canonical_text(buf, TokenRange{0, buf.size()});
}

// The text of token i on its own, as canonical_text writes it.
void token_text(Text& out, const TokenBuffer& buf, uint32_t i);
// Whether token i is joint punctuation glued to the token after it.
bool glued(const TokenBuffer& buf, uint32_t i);

}  // namespace kestrix
