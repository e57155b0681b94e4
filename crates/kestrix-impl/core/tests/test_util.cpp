// Test helpers: lexing source text, reading the text an error underlines,
// and running the whole derive on a declaration.
#include "test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib.h"
#include "syntax/diagnostic.h"
#include "syntax/printer.h"

namespace kestrix::test {
namespace {

// Turns Rust source text into tokens for the tests and turns error positions back into the text
// they cover. Tokens and errors hold indices into a span table filled while lexing, so an error
// can be read only against the table of its own source, and the lexing helpers hand that table on
// with the tokens. The derive helper lexes with fragments, runs the derive and folds an error or
// the generated code into one string, which a test can compare directly.
std::string underlined_in(std::string_view source, const Vec<ByteSpan>& spans,
                          const Error& e) {
  if (e.start == kCallSite && e.end == kCallSite) return "<call site>";
  if (e.start >= spans.size() || e.end >= spans.size()) return "<unknown span>";
  if (e.start == kCallSite || e.end == kCallSite) {
    // Half anchored: show which half is the call site.
    ByteSpan b = spans[e.start == kCallSite ? e.end : e.start];
    std::string text(source.substr(b.lo, b.hi - b.lo));
    return e.start == kCallSite ? "<call site>.." + text : text + "..<call site>";
  }
  ByteSpan lo = spans[e.start];
  ByteSpan hi = spans[e.end];
  // Tested before the subtraction below, which would wrap around for an inverted pair.
  if (lo.lo > hi.hi || hi.hi > source.size()) return "<inverted or out-of-range span>";
  return std::string(source.substr(lo.lo, hi.hi - lo.lo));
}

}  // namespace

LexedSource lex_or_fail(std::string_view source) {
  Vec<ByteSpan> spans;
  Result<LexedSource> r = lex(source, spans);
  // ADD_FAILURE does not leave the function, so an empty result has to be returned. The separate
  // span table lets the error be underlined, as a failed lex yields no LexedSource.
  if (!r.ok()) {
    ADD_FAILURE() << "lexing failed: " << r.error().message << " @ "
                  << underlined_in(source, spans, r.error()) << "\nin: " << source;
    return LexedSource{};
  }
  return std::move(r.value());
}

LexedSource lex_fragments(std::string_view source) {
  LexedSource in = lex_or_fail(source);
  LexedSource out;
  out.spans = in.spans;
  const TokenBuffer& b = in.tokens;
  TokenBuffer& o = out.tokens;
  // Output indices of the groups still open. Once a `$` has been dropped they differ from the
  // input's, so a Close finds its partner through this stack, which needs balanced input.
  std::vector<uint32_t> opens;
  bool none_next = false;
  for (uint32_t i = 0; i < b.size(); ++i) {
    const Token& t = b[i];
    switch (t.kind) {
      case TokenKind::Punct:
        if (t.ch == '$' && i + 1 < b.size() && b[i + 1].kind == TokenKind::Open &&
            b[i + 1].delim == Delim::Paren) {
          none_next = true;
          break;
        }
        o.push_punct(t.ch, t.spacing, t.span);
        break;
      case TokenKind::Ident: o.push_ident(b.text_of(i), t.span); break;
      case TokenKind::Literal: o.push_literal(b.text_of(i), t.span); break;
      case TokenKind::Open:
        opens.push_back(o.push_open(none_next ? Delim::None : t.delim, t.span, t.whole));
        none_next = false;
        break;
      case TokenKind::Close:
        o.push_close(opens.back(), t.span);
        opens.pop_back();
        break;
    }
  }
  return out;
}

std::string underlined(std::string_view source, const LexedSource& lexed, const Error& e) {
  return underlined_in(source, lexed.spans, e);
}

std::string derive_text(std::string_view source) {
  LexedSource lexed = lex_fragments(source);
  TokenBuffer out = derive_error(lexed.tokens);
  Error e;
  if (read_compile_error(out, &e)) {
    return "error: " + e.message + " @ " + underlined(source, lexed, e);
  }
  return canonical_text(out);
}

}  // namespace kestrix::test
