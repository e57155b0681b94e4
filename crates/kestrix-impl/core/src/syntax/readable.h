// Readable Rust text of token sequences, for the command-line tool and the
// tests (the `kestrix_lex` library; the derive does not link it).
#pragma once

#include "syntax/token.h"

namespace kestrix {

// Readable Rust text: a space between tokens except where the spacing or
// the token kinds say none belongs (joint punctuation, `a::b`, `f(x)`,
// `x.y`, `'a`), and line breaks after `;` and around braces.
Text readable_text(const TokenBuffer& buf, TokenRange r);
inline Text readable_text(const TokenBuffer& buf) {
  return readable_text(buf, TokenRange{0, buf.size()});
}

}  // namespace kestrix
