// The entry: parse the declaration, run the derive, and turn the first
// failure into one `::core::compile_error!` invocation.
#include "lib.h"

#include "expand/expand.h"
#include "syntax/builder.h"
#include "syntax/parser.h"

namespace kestrix {

TokenBuffer derive_error(const TokenBuffer& input, HostCaps host) {
  Result<syntax::Tree> decl = syntax::parse_derive_input(input);
  if (!decl.ok()) return compile_error(decl.error());
  Result<TokenBuffer> items = derive(input, decl.value(), host);
  if (!items.ok()) return compile_error(items.error());
  return kestrix::move(items.value());
}

// `::core::compile_error! { "message" }`: the path and the `!` carry the
// start span, the braces and the literal the end span, so the compiler
// underlines the whole range from start to end. They stand exactly at those
// spans: with the derive's hygiene the compiler would add a note that the
// error comes from inside the macro.
TokenBuffer compile_error(const Error& e) {
  Builder b;
  b.punct(':', Spacing::Joint, e.start);
  b.punct(':', Spacing::Alone, e.start);
  b.ident("core", e.start);
  b.punct(':', Spacing::Joint, e.start);
  b.punct(':', Spacing::Alone, e.start);
  b.ident("compile_error", e.start);
  b.punct('!', Spacing::Alone, e.start);
  b.open(Delim::Brace, e.end);
  b.string_literal(e.message, e.end);
  b.close();
  TokenBuffer out = b.take();
  for (Token& t : out.tokens) t.resolve = kOwnSpan;
  return out;
}

}  // namespace kestrix
