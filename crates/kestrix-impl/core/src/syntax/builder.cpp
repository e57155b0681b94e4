// The token builder and its template lexer.
#include "syntax/builder.h"

#include <string>  // std::string, std::to_string

#include "syntax/parser.h"

namespace kestrix {
namespace {

bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_dec_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
bool is_open(char c) { return c == '(' || c == '[' || c == '{'; }
bool is_close(char c) { return c == ')' || c == ']' || c == '}'; }
Delim delim_of(char c) {
  switch (c) {
    case '(': case ')': return Delim::Paren;
    case '[': case ']': return Delim::Bracket;
    default: return Delim::Brace;
  }
}
// Operator characters: a punct is joint when one of these follows at once.
bool is_op(char c) {
  switch (c) {
    case '+': case '-': case '*': case '/': case '%': case '^': case '!':
    case '&': case '|': case '=': case '<': case '>': case '@': case '.':
    case ',': case ';': case ':': case '#': case '$': case '?': case '~':
      return true;
    default:
      return false;
  }
}

// Makes room for `extra` more tokens, growing geometrically so that many
// small appends stay linear.
void reserve_more(std::vector<Token>& tokens, size_t extra) {
  const size_t need = tokens.size() + extra;
  const size_t doubled = 2 * tokens.capacity();
  if (need > tokens.capacity()) tokens.reserve(need > doubled ? need : doubled);
}

}  // namespace

TokenBuffer Builder::take() {
  while (!open_.empty()) close();
  TokenBuffer result = std::move(out_);
  out_ = TokenBuffer();
  return result;
}

void Builder::rust(std::string_view s, SpanId span) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    char c = s[i];
    if (is_space(c)) {
      ++i;
    } else if (is_ident_start(c)) {
      size_t j = i + 1;
      while (j < n && is_ident_char(s[j])) ++j;
      ident(s.substr(i, j - i), span);
      i = j;
    } else if (is_dec_digit(c)) {
      size_t j = i + 1;
      while (j < n && is_ident_char(s[j])) ++j;
      literal(s.substr(i, j - i), span);
      i = j;
    } else if (c == '"') {
      size_t j = i + 1;
      while (j < n && s[j] != '"') j += (s[j] == '\\') ? 2 : 1;
      if (j > n) j = n;
      literal(s.substr(i, j + 1 - i), span);
      i = j + 1;
    } else if (c == '\'') {
      // A lifetime: a joint `'` and the identifier after it.
      punct('\'', Spacing::Joint, span);
      ++i;
    } else if (is_open(c)) {
      open(delim_of(c), span);
      ++i;
    } else if (is_close(c)) {
      close();
      ++i;
    } else {
      bool joint = i + 1 < n && is_op(s[i + 1]);
      punct(c, joint ? Spacing::Joint : Spacing::Alone, span);
      ++i;
    }
  }
}

void Builder::ident(std::string_view text, SpanId span) {
  out_.push_ident(text, span);
}

void Builder::punct(char c, Spacing spacing, SpanId span) {
  out_.push_punct(c, spacing, span);
}

void Builder::literal(std::string_view text, SpanId span, SpanId resolve) {
  out_.tokens[out_.push_literal(text, span)].resolve = resolve;
}

void Builder::string_literal(std::string_view value, SpanId span) {
  out_.push_literal(syntax::quote_string(value), span);
}

void Builder::integer(uint32_t value, SpanId span) {
  out_.push_literal(std::to_string(value), span);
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
