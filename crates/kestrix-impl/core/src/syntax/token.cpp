// Token buffer appends and the error anchoring helper.
#include "syntax/error.h"
#include "syntax/token.h"

namespace kestrix {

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
