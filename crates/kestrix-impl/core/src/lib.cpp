// The entry: parse the declaration, run the derive, and turn the first
// failure into one `::core::compile_error!` invocation.
#include "lib.h"

#include "expand/expand.h"
#include "syntax/builder.h"
#include "syntax/parser.h"

namespace kestrix {

Own<Output> derive_output(const TokenBuffer& input, HostCaps host) {
  Result<syntax::Tree> decl = syntax::parse_derive_input(input);
  if (!decl.ok()) return compile_error_output(decl.error());
  Result<Own<Output>> items = derive(input, decl.value(), host);
  if (!items.ok()) return compile_error_output(items.error());
  return kestrix::move(items.value());
}

TokenBuffer derive_error(const TokenBuffer& input, HostCaps host) {
  return to_buffer(*derive_output(input, host));
}

// `::core::compile_error! { "message" }`: the path and the `!` carry the
// start span, the braces and the literal the end span, so the compiler
// underlines the whole range from start to end. They stand exactly at those
// spans: with the derive's hygiene the compiler would add a note that the
// error comes from inside the macro.
Own<Output> compile_error_output(const Error& e) {
  Builder b;
  // The path's text, the message quoted with room for a few escapes.
  b.reserve(10, 17 + e.message.size() + 8);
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
  Own<Output> out = b.finish();
  for (kx_token& r : out->tokens) r.resolve = r.kind == KX_OPEN ? r.whole : r.span;
  return out;
}

TokenBuffer compile_error(const Error& e) { return to_buffer(*compile_error_output(e)); }

}  // namespace kestrix
