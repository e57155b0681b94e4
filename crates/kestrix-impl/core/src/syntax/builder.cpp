// The token builder.
#include "syntax/builder.h"

#include "syntax/parser.h"

namespace kestrix {
namespace {

// Makes room for `extra` more tokens, growing geometrically so that many
// small appends stay linear.
void reserve_more(Vec<Token>& tokens, size_t extra) {
  const size_t need = tokens.size() + extra;
  const size_t doubled = 2 * tokens.capacity();
  if (need > tokens.capacity()) tokens.reserve(need > doubled ? need : doubled);
}

}  // namespace

TokenBuffer Builder::take() {
  while (!open_.empty()) close();
  TokenBuffer result = kestrix::move(out_);
  out_ = TokenBuffer();
  return result;
}

void Builder::rust(const Template& t, SpanId span) {
  for (uint32_t k = 0; k < t.count; ++k) {
    const TemplateToken& tok = t.tokens[k];
    switch (tok.kind) {
      case TemplateToken::Ident:
        ident(Slice(t.text + tok.off, tok.len), span);
        break;
      case TemplateToken::Literal:
        literal(Slice(t.text + tok.off, tok.len), span);
        break;
      case TemplateToken::Open:
        open(tok.ch == '(' ? Delim::Paren : tok.ch == '[' ? Delim::Bracket : Delim::Brace, span);
        break;
      case TemplateToken::Close:
        close();
        break;
      default:
        punct(tok.ch, tok.joint ? Spacing::Joint : Spacing::Alone, span);
        break;
    }
  }
}

void Builder::ident(Slice text, SpanId span, SpanId resolve) {
  out_.tokens[out_.push_ident(text, span)].resolve = resolve;
}

void Builder::punct(char c, Spacing spacing, SpanId span) {
  out_.push_punct(c, spacing, span);
}

void Builder::literal(Slice text, SpanId span, SpanId resolve) {
  out_.tokens[out_.push_literal(text, span)].resolve = resolve;
}

void Builder::string_literal(Slice value, SpanId span) {
  out_.push_literal(syntax::quote_string(value), span);
}

void Builder::integer(uint32_t value, SpanId span) {
  out_.push_literal(decimal(value), span);
}

void Builder::open(Delim d, SpanId span, SpanId resolve) {
  const uint32_t o = out_.push_open(d, span, span);
  out_.tokens[o].resolve = resolve;
  open_.push_back(o);
}

void Builder::close() {
  if (open_.empty()) return;
  uint32_t o = open_.back();
  open_.pop_back();
  out_.push_close(o, out_.tokens[o].span);
}

void Builder::copy(TokenRange r) {
  if (input_ == nullptr) return;
  const TokenBuffer& in = *input_;
  const uint32_t base = out_.size();
  if (r.end > r.begin) reserve_more(out_.tokens, r.end - r.begin);
  for (uint32_t i = r.begin; i < r.end && i < in.size(); ++i) {
    Token t = in.tokens[i];
    if (t.kind == TokenKind::Ident || t.kind == TokenKind::Literal) {
      t.text_off = out_.add_text(in.text_of(i));
    }
    if (t.kind == TokenKind::Open || t.kind == TokenKind::Close) {
      t.partner = t.partner - r.begin + base;
    }
    // A copy of a copy still names the token it came from.
    if (t.origin == kNone) t.origin = i;
    out_.tokens.push_back(t);
  }
}

void Builder::copy_tree(uint32_t index) {
  if (input_ == nullptr || index >= input_->size()) return;
  copy(TokenRange{index, input_->next_tree(index)});
}

void Builder::append(const TokenBuffer& seq) {
  append(seq, TokenRange{0, seq.size()});
}

void Builder::append(const TokenBuffer& seq, TokenRange r) {
  const uint32_t base = out_.size();
  const uint32_t end = r.end < seq.size() ? r.end : seq.size();
  if (r.begin >= end) return;
  reserve_more(out_.tokens, end - r.begin);
  // A whole sequence brings its text along in one piece; its tokens' text
  // offsets then only move by where that piece starts.
  const bool whole = r.begin == 0 && end == seq.size();
  const uint32_t text_base = static_cast<uint32_t>(out_.text.size());
  if (whole) out_.text.append(seq.text);
  for (uint32_t i = r.begin; i < end; ++i) {
    Token t = seq.tokens[i];
    if (t.kind == TokenKind::Ident || t.kind == TokenKind::Literal) {
      t.text_off = whole ? t.text_off + text_base : out_.add_text(seq.text_of(i));
    }
    if (t.kind == TokenKind::Open || t.kind == TokenKind::Close) {
      t.partner = t.partner - r.begin + base;
    }
    out_.tokens.push_back(t);
  }
}

}  // namespace kestrix
