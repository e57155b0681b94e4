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

// Readable Rust text: a space between tokens except where the spacing or
// the token kinds say none belongs (joint punctuation, `a::b`, `f(x)`,
// `x.y`, `'a`), and line breaks after `;` and around braces.
Text readable_text(const TokenBuffer& buf, TokenRange r);
inline Text readable_text(const TokenBuffer& buf) {
  return readable_text(buf, TokenRange{0, buf.size()});
}

}  // namespace kestrix
