// Printing token sequences: one canonical text for comparisons (the
// readable text for people is in readable.cpp, which only the text tools
// link).
#include "syntax/printer.h"

namespace kestrix {
namespace {

bool is_ident_byte(unsigned char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') return true;
  if (c >= 0x80) return true;  // non-ASCII letters pass through
  return !first && c >= '0' && c <= '9';
}

// An identifier as the lexer makes them: identifier characters, optionally
// behind `r#`.
bool plain_ident(Slice s) {
  if (s.size() > 2 && s[0] == 'r' && s[1] == '#') s.remove_prefix(2);
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!is_ident_byte(static_cast<unsigned char>(s[i]), i == 0)) return false;
  }
  return true;
}

// A literal whose first characters tell it apart from an identifier or a
// punctuation: a digit, a quote, or a short letter prefix before a quote or
// the `#` of a raw string.
bool plain_literal(Slice s) {
  if (s.empty()) return false;
  if (s[0] >= '0' && s[0] <= '9') return true;
  size_t i = 0;
  while (i < s.size() && i < 2 && (s[i] == 'b' || s[i] == 'c' || s[i] == 'r')) ++i;
  return i < s.size() && (s[i] == '"' || s[i] == '\'' || (i > 0 && s[i] == '#'));
}

// Text that no well-formed token prints as: a backslash, a kind letter, the
// length and the raw text.
void escaped(Text& out, char kind, Slice s) {
  out += '\\';
  out += kind;
  out += decimal(s.size());
  out += ':';
  out += s;
}

void open_text(Text& out, Delim d) {
  switch (d) {
    case Delim::Paren: out += '('; break;
    case Delim::Bracket: out += '['; break;
    case Delim::Brace: out += '{'; break;
    case Delim::None: out += "\\("; break;
  }
}

void close_text(Text& out, Delim d) {
  switch (d) {
    case Delim::Paren: out += ')'; break;
    case Delim::Bracket: out += ']'; break;
    case Delim::Brace: out += '}'; break;
    case Delim::None: out += "\\)"; break;
  }
}

}  // namespace

// The text of one token on its own.
void token_text(Text& out, const TokenBuffer& buf, uint32_t i) {
  const Token& t = buf[i];
  switch (t.kind) {
    case TokenKind::Ident:
      if (plain_ident(buf.text_of(i))) {
        out += buf.text_of(i);
      } else {
        escaped(out, 'I', buf.text_of(i));
      }
      break;
    case TokenKind::Literal:
      if (plain_literal(buf.text_of(i))) {
        out += buf.text_of(i);
      } else {
        escaped(out, 'L', buf.text_of(i));
      }
      break;
    case TokenKind::Punct:
      if (is_punct_char(t.ch)) {
        out += t.ch;
      } else {
        escaped(out, 'P', decimal(static_cast<unsigned char>(t.ch)));
      }
      break;
    case TokenKind::Open: open_text(out, t.delim); break;
    case TokenKind::Close: close_text(out, t.delim); break;
  }
}

// Joint spacing only means something before another punctuation, and for
// the `'` of a lifetime before its name.
bool glued(const TokenBuffer& buf, uint32_t i) {
  const Token& t = buf[i];
  if (t.kind != TokenKind::Punct || t.spacing != Spacing::Joint) return false;
  if (i + 1 >= buf.size()) return false;
  const Token& n = buf[i + 1];
  if (n.kind == TokenKind::Punct) return true;
  return t.ch == '\'' && n.kind == TokenKind::Ident;
}

Text canonical_text(const TokenBuffer& buf, TokenRange r) {
  Text out;
  const uint32_t end = r.end < buf.size() ? r.end : buf.size();
  for (uint32_t i = r.begin; i < end; ++i) {
    token_text(out, buf, i);
    if (i + 1 < end && !glued(buf, i)) out += ' ';
  }
  return out;
}

}  // namespace kestrix
