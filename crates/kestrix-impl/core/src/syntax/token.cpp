// Token buffer appends and the error anchoring helper.
#include "syntax/error.h"
#include "syntax/token.h"

namespace kestrix {

// Out of line, once for the core: the callers are many, and a call costs
// them less than what inlining would add to each. The text is read from the
// buffer's fields directly: a token with text within the buffer takes one
// test and no further call.
Slice TokenBuffer::text_of(uint32_t i) const {
  const Token& t = tokens.p_[i];
  if (static_cast<size_t>(t.text_off) + t.text_len <= text.n_ && t.text_len != 0)
    return Slice(text.p_ + t.text_off, t.text_len);
  return cut_text(t);
}

Slice TokenBuffer::text_of(const Token& t) const {
  if (static_cast<size_t>(t.text_off) + t.text_len <= text.n_ && t.text_len != 0)
    return Slice(text.p_ + t.text_off, t.text_len);
  return cut_text(t);
}

// No text, or text reaching past the buffer's: cut to the buffer.
Slice TokenBuffer::cut_text(const Token& t) const {
  const size_t n = text.size();
  const size_t off = t.text_off < n ? t.text_off : n;
  const size_t len = t.text_len < n - off ? t.text_len : n - off;
  return Slice(text.data() + off, len);
}

uint32_t TokenBuffer::push_ident(Slice s, SpanId span) {
  Token t;
  t.kind = TokenKind::Ident;
  t.text_off = add_text(s);
  t.text_len = static_cast<uint32_t>(s.size());
  t.span = span;
  tokens.push_back(t);
  return size() - 1;
}

uint32_t TokenBuffer::push_literal(Slice s, SpanId span) {
  uint32_t i = push_ident(s, span);
  tokens[i].kind = TokenKind::Literal;
  return i;
}

uint32_t TokenBuffer::push_punct(char c, Spacing spacing, SpanId span) {
  Token t;
  t.kind = TokenKind::Punct;
  t.ch = c;
  t.spacing = spacing;
  t.span = span;
  tokens.push_back(t);
  return size() - 1;
}

uint32_t TokenBuffer::push_open(Delim d, SpanId open_span, SpanId whole) {
  Token t;
  t.kind = TokenKind::Open;
  t.delim = d;
  t.span = open_span;
  t.whole = whole;
  tokens.push_back(t);
  return size() - 1;
}

uint32_t TokenBuffer::push_close(uint32_t open_index, SpanId close_span) {
  Token t;
  t.kind = TokenKind::Close;
  t.delim = tokens[open_index].delim;
  t.span = close_span;
  t.whole = tokens[open_index].whole;
  t.partner = open_index;
  tokens.push_back(t);
  uint32_t close = size() - 1;
  tokens[open_index].partner = close;
  return close;
}

// A group without delimiters holds a macro fragment, and its own spans are
// those of the `$x` in the macro's body; an error over it lands on the
// fragment's tokens instead, as the compiler's own errors do.
Error error_over(const TokenBuffer& buf, TokenRange r, Text message) {
  if (r.empty()) return Error{kestrix::move(message), kCallSite, kCallSite};
  uint32_t first = r.begin;
  while (buf.is_fragment(first)) ++first;
  uint32_t last = buf.last_tree(r);
  while (buf.is_fragment(last)) last = buf.last_tree(TokenRange{last + 1, buf[last].partner});
  return Error{kestrix::move(message), buf.tree_span(first), buf.tree_span(last)};
}

}  // namespace kestrix
