// Test helpers: lexing source text, reading the text an error underlines,
// and running the whole derive on a declaration.
#include "test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib.h"
#include "syntax/parser.h"
#include "syntax/printer.h"

namespace kestrix::test {
namespace {

// Joins the two ends of the error: with start covering bytes 4 to 7 and end covering 9 to 12, the
// result is bytes 4 to 12, including what lies between. Spans that can't be shown give a bracketed
// marker instead.
std::string underlined_in(std::string_view source, const std::vector<ByteSpan>& spans,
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
  // Keeps lo.lo <= hi.hi <= source.size(), so the substr below can't throw or take a wrapped
  // length.
  if (lo.lo > hi.hi || hi.hi > source.size()) return "<inverted or out-of-range span>";
  return std::string(source.substr(lo.lo, hi.hi - lo.lo));
}

// The message and spans of a `::core::compile_error! { "msg" }` output, or
// false when the output is something else.
bool as_compile_error(const TokenBuffer& out, Error* e) {
  // Two colons twice, two names, the bang, and three tokens for the braced literal make ten;
  // checking this first keeps the fixed indices below in range.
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
  if (!syntax::string_literal_value(out.text_of(8), &e->message)) return false;
  // The start is read from the leading colon and the end from the opening brace.
  e->start = out[0].span;
  e->end = out[7].span;
  return true;
}

}  // namespace

// ADD_FAILURE doesn't stop the test, so after a lexing error the caller goes on with an empty
// LexedSource. The spans are kept outside the result to remain readable then.
LexedSource lex_or_fail(std::string_view source) {
  std::vector<ByteSpan> spans;
  Result<LexedSource> r = lex(source, spans);
  if (!r.ok()) {
    ADD_FAILURE() << "lexing failed: " << r.error().message << " @ "
                  << underlined_in(source, spans, r.error()) << "\nin: " << source;
    return LexedSource{};
  }
  return std::move(r.value());
}

std::string underlined(std::string_view source, const LexedSource& lexed, const Error& e) {
  return underlined_in(source, lexed.spans, e);
}

// Returns either "error: message @ underlined text" or the canonical text of the generated code,
// so one string comparison covers both outcomes.
std::string derive_text(std::string_view source) {
  LexedSource lexed = lex_or_fail(source);
  TokenBuffer out = derive_error(lexed.tokens);
  Error e;
  if (as_compile_error(out, &e)) {
    return "error: " + e.message + " @ " + underlined(source, lexed, e);
  }
  return canonical_text(out);
}

}  // namespace kestrix::test
