// The token builder: appends output tokens to a TokenBuffer. Emitted code
// reads close to the Rust it produces: `rust("impl ::core::fmt::Display for")`
// appends a template's tokens (lexed at compile time) at the call site or
// at one given span, and delimiters in a template may open in one call and
// close in a later one. Tokens copied from the input keep their spans and remember which
// input token they copy (`origin`), so the bridge can hand the compiler its
// own token back.
#pragma once


#include "syntax/template.h"
#include "syntax/token.h"

namespace kestrix {

class Builder {
 public:
  // `input` is the buffer that `copy` reads from; it may be null when
  // nothing is copied.
  explicit Builder(const TokenBuffer* input = nullptr) : input_(input) {}

  TokenBuffer& out() { return out_; }
  const TokenBuffer& out() const { return out_; }
  TokenBuffer take();

  // Appends the tokens of a template (lexed when the core was compiled),
  // all carrying `span`; its delimiters open and close groups.
  void rust(const Template& text, SpanId span = kCallSite);

  // `resolve` as in Token: an input span for a name that must resolve as
  // that input token does.
  void ident(Slice text, SpanId span = kCallSite, SpanId resolve = kCallSite);
  void punct(char c, Spacing spacing = Spacing::Alone, SpanId span = kCallSite);
  // `resolve` as in Token: kOwnSpan for a literal that stands in for one
  // of the input's, so the compiler reads it at exactly that span.
  void literal(Slice text, SpanId span = kCallSite,
               SpanId resolve = kCallSite);
  void string_literal(Slice value, SpanId span = kCallSite);
  void integer(uint32_t value, SpanId span = kCallSite);
  // Opens a group whose delimiters and whole span are `span`; `resolve`
  // as in Token (kOwnSpan for an input group rebuilt with new contents).
  void open(Delim d, SpanId span = kCallSite, SpanId resolve = kCallSite);
  void close();

  // Copies input tokens (whole token trees) with their spans.
  void copy(TokenRange r);
  void copy_tree(uint32_t index);
  // Appends a token sequence built elsewhere, keeping spans and origins.
  void append(const TokenBuffer& seq);
  void append(const TokenBuffer& seq, TokenRange r);

  bool empty() const { return out_.tokens.empty(); }

 private:
  const TokenBuffer* input_;
  TokenBuffer out_;
  Vec<uint32_t> open_;  // indices of the groups still open
};

}  // namespace kestrix
