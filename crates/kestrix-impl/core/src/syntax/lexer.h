// Lexer for Rust source text, producing the token shapes rustc hands to a
// procedural macro. Spans are byte ranges of the source, stored in a span
// table that the caller owns; span handle 0 is reserved for the call site.
#pragma once

#include <cstdint>      // uint32_t

#include "syntax/error.h"
#include "syntax/token.h"

namespace kestrix {

struct ByteSpan {
  uint32_t lo = 0;
  uint32_t hi = 0;
};

struct LexedSource {
  TokenBuffer tokens;
  // Span handle -> byte range in the source. Entry 0 is the call site.
  Vec<ByteSpan> spans;
};

// Lexes a whole source text. Comments vanish; `///` and `/** */` become
// `#[doc = r"..."]` and `//!`, `/*! */` become `#![doc = r"..."]`, as rustc
// desugars them. Errors (an unterminated literal or comment, an unbalanced
// delimiter, a stray character) land on the offending bytes.
Result<LexedSource> lex(Slice source);
// The same; on failure `error_spans` receives the span table that the
// error's span handles index.
Result<LexedSource> lex(Slice source, Vec<ByteSpan>& error_spans);

}  // namespace kestrix
