// Templates of emitted code. A template reads as the Rust it emits
// (`"impl ::core::fmt::Display for"`) and is a table of tokens that point
// into its text: a use copies the text in one piece, and the tokens'
// offsets into it are fixed before run time, so a derive never lexes a
// template. Delimiters may open in one template and close in a later one,
// as the builder keeps the open groups.
//
// The emitter's texts are lexed by scripts/gen-templates into the checked-in
// expand/templates.inc, where `KX_RUST(text)` finds each by a hash of its
// text: constant evaluation of the lexer would cost the core's compile more
// than the rest of the emitter. `Template` lexes a text at compile time (or
// at run time) and serves the tests' own snippets and the check that the
// generated tables agree with it.
#pragma once

#include <cstdint>  // uint8_t, uint16_t

#include "base.h"
#include "kestrix.h"
#include "syntax/token.h"

namespace kestrix {

// One token of a template. Kinds: identifier, literal, punctuation (with
// its character and whether an operator character follows at once),
// opening delimiter (`ch` is `(`, `[` or `{`) and closing delimiter. The
// kinds, the delimiters and the spacing are numbered as in the C
// interface's records, which the builder writes from these as they are.
struct TemplateToken {
  enum Kind : uint8_t {
    Ident = KX_IDENT,
    Literal = KX_LITERAL,
    Punct = KX_PUNCT,
    Open = KX_OPEN,
    Close = KX_CLOSE
  };
  uint8_t kind = Ident;
  char ch = 0;
  uint8_t joint = 0;
  uint8_t delim = KX_NONE;  // Open: KX_PAREN, KX_BRACKET or KX_BRACE
  uint16_t off = 0;  // Ident, Literal: the text, from the template's text_begin
  uint16_t len = 0;
};
static_assert(sizeof(TemplateToken) == 8, "template tokens stay 8 bytes");

// A template's tokens and text: what the builder writes from.
struct TemplateView {
  // The bytes from the first identifier or literal to the end of the
  // last, which the tokens' offsets count from.
  const char* text;
  uint16_t text_len;
  uint16_t count;
  const TemplateToken* tokens;
};

// The key of a template's text in the generated tables: FNV-1a over its
// bytes, 64 bits.
consteval uint64_t template_key(const char* s) {
  uint64_t h = 0xcbf29ce484222325u;
  for (; *s != '\0'; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 0x100000001b3u;
  return h;
}

// A text that has no generated table yet stops the compile here.
template <uint64_t Key>
struct TemplateNotGenerated {
  static_assert(Key == 0, "a KX_RUST text has no table: run scripts/gen-templates");
};
template <uint64_t Key>
inline constexpr TemplateView kRust = (TemplateNotGenerated<Key>{}, TemplateView{});
#define KX_RUST(text) ::kestrix::kRust<::kestrix::template_key(text)>

namespace detail {

constexpr bool template_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
constexpr bool template_ident_char(char c) {
  return template_ident_start(c) || (c >= '0' && c <= '9');
}

}  // namespace detail

class Template {
 public:
  static constexpr uint32_t kMaxTokens = 64;

  // Lexes `s`: identifiers, lifetimes (a joint `'` before an identifier),
  // integer and string literals, punctuation and delimiters. A template
  // with more tokens than kMaxTokens does not compile.
  consteval Template(const char* s) : text(s) {  // NOLINT: implicit
    lex(s);
  }
  // The same lexing at run time, for the tests' own token snippets.
  static constexpr Template at_run_time(const char* s) { return Template(s, 0); }

  constexpr TemplateView view() const {
    return {text + text_begin, text_len, static_cast<uint16_t>(count), tokens};
  }

  const char* text;
  // The bytes from the first identifier or literal to the end of the last:
  // what a use copies into the output's text.
  uint16_t text_begin = 0;
  uint16_t text_len = 0;
  uint32_t count = 0;
  TemplateToken tokens[kMaxTokens] = {};

 private:
  constexpr Template(const char* s, int) : text(s) { lex(s); }

  constexpr void add(TemplateToken t) {
    if (count == kMaxTokens) throw "template too long";  // a compile error
    tokens[count++] = t;
  }
  constexpr void lex(const char* s) {
    size_t n = 0;
    while (s[n] != '\0') ++n;
    if (n > 0xffff) throw "template too long";
    size_t i = 0;
    while (i < n) {
      const char c = s[i];
      TemplateToken t;
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
        ++i;
        continue;
      }
      if (detail::template_ident_start(c) || (c >= '0' && c <= '9')) {
        size_t j = i + 1;
        while (j < n && detail::template_ident_char(s[j])) ++j;
        t.kind = detail::template_ident_start(c) ? TemplateToken::Ident
                                                 : TemplateToken::Literal;
        t.len = static_cast<uint16_t>(j - i);
        add_text(t, i);
        i = j;
      } else if (c == '"') {
        size_t j = i + 1;
        while (j < n && s[j] != '"') j += (s[j] == '\\') ? 2 : 1;
        if (j >= n) throw "unterminated string in template";
        t.kind = TemplateToken::Literal;
        t.len = static_cast<uint16_t>(j + 1 - i);
        add_text(t, i);
        i = j + 1;
      } else if (c == '(' || c == '[' || c == '{') {
        t.kind = TemplateToken::Open;
        t.ch = c;
        t.delim = c == '(' ? KX_PAREN : c == '[' ? KX_BRACKET : KX_BRACE;
        ++i;
      } else if (c == ')' || c == ']' || c == '}') {
        t.kind = TemplateToken::Close;
        t.ch = c;
        ++i;
      } else {
        if (!is_punct_char(c)) throw "not a token of a template";
        t.kind = TemplateToken::Punct;
        t.ch = c;
        // A lifetime's quote is always joint to its identifier.
        t.joint = c == '\'' || (i + 1 < n && is_op_char(s[i + 1]));
        ++i;
      }
      add(t);
    }
  }
  // Places a text token that starts at `at` in the literal: its offset
  // counts from the first text token's start, and the copied text grows to
  // its end.
  constexpr void add_text(TemplateToken& t, size_t at) {
    if (text_len == 0) text_begin = static_cast<uint16_t>(at);
    t.off = static_cast<uint16_t>(at - text_begin);
    text_len = static_cast<uint16_t>(t.off + t.len);
  }
};

}  // namespace kestrix
