// Recognising the compile-error form of derive output.
#include "syntax/diagnostic.h"

#include "syntax/parser.h"

namespace kestrix {

// Matches the output token by token against one fixed shape and fills the error only once every
// token fits.
bool read_compile_error(const TokenBuffer& out, Error* e) {
  // Each `::` counts as two tokens, so the form is 2+1+2+1+1+3 = 10; checking first keeps indices
  // 0 to 9 in range.
  if (out.size() != 10) return false;
  if (!out.is_punct(0, ':') || !out.is_punct(1, ':') || !out.is_ident(2, "core") ||
      !out.is_punct(3, ':') || !out.is_punct(4, ':') || !out.is_ident(5, "compile_error") ||
      !out.is_punct(6, '!')) {
    return false;
  }
  if (out[7].kind != TokenKind::Open || out[7].delim != Delim::Brace ||
      out[8].kind != TokenKind::Literal || out[9].kind != TokenKind::Close) {
    return false;
  }
  // A literal that is not a string fails here, leaving the spans in `*e` unset.
  if (!syntax::string_literal_value(out.text_of(8), &e->message)) return false;
  e->start = out[0].span;
  e->end = out[7].span;
  return true;
}

}  // namespace kestrix
