// The lexer of templates: `Template` makes, from a template's text, the
// records and fixups that scripts/gen-templates writes into the tables of
// expand/templates.inc, at compile time (a text written at a call
// `rust("...")`) or at run time. The tests' own snippets use it, and the
// check that the generated tables agree with it; the core's sources use
// only the generated tables, so that their compile does not pay for it.
#pragma once

#include "syntax/builder.h"
#include "syntax/kinds.h"
#include "syntax/template.h"

namespace kestrix {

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

  // Of a template's text, what a use copies into the output.
  static constexpr uint32_t kMaxText = 1024;

  constexpr TemplateView view() const {
    return {pool, text_len, static_cast<uint16_t>(count), records};
  }

  const char* text;
  // The bytes from the first identifier or literal to the end of the last:
  // what a use copies into the output's text.
  uint16_t text_begin = 0;
  uint16_t text_len = 0;
  uint32_t count = 0;
  kx_token records[kMaxTokens] = {};
  // Those bytes, then the fixups (TemplateFixup).
  char pool[kMaxText + kFixAt + 2 * kMaxTokens] = {};

 private:
  constexpr Template(const char* s, int) : text(s) { lex(s); }

  constexpr void add(kx_token t) {
    if (count == kMaxTokens) throw "template too long";  // a compile error
    records[count++] = t;
  }
  constexpr void lex(const char* s) {
    size_t n = 0;
    while (s[n] != '\0') ++n;
    if (n > 0xffff) throw "template too long";
    // The records of the groups open so far in this template, and the
    // delimiters whose partner is outside it.
    uint32_t open[kMaxTokens] = {};
    bool unmatched[kMaxTokens] = {};
    uint32_t depth = 0;
    size_t i = 0;
    while (i < n) {
      const char c = s[i];
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
        ++i;
        continue;
      }
      if (detail::template_ident_start(c) || (c >= '0' && c <= '9')) {
        size_t j = i + 1;
        while (j < n && detail::template_ident_char(s[j])) ++j;
        add_text(detail::template_ident_start(c) ? KX_IDENT : KX_LITERAL, i, j - i);
        i = j;
      } else if (c == '"') {
        size_t j = i + 1;
        while (j < n && s[j] != '"') j += (s[j] == '\\') ? 2 : 1;
        if (j >= n) throw "unterminated string in template";
        add_text(KX_LITERAL, i, j + 1 - i);
        i = j + 1;
      } else if (c == '(' || c == '[' || c == '{') {
        open[depth++] = count;
        add(template_record(KX_OPEN, c == '(' ? KX_PAREN : c == '[' ? KX_BRACKET : KX_BRACE, 0,
                            0, 0, 0));
        ++i;
      } else if (c == ')' || c == ']' || c == '}') {
        const uint8_t delim = c == ')' ? KX_PAREN : c == ']' ? KX_BRACKET : KX_BRACE;
        const bool matched = depth > 0;
        if (matched && records[open[--depth]].delim != delim) throw "mismatched delimiters";
        unmatched[count] = !matched;
        add(template_record(KX_CLOSE, delim, 0, 0, 0, 0));
        ++i;
      } else {
        if (!is_punct_char(c)) throw "not a token of a template";
        // A lifetime's quote is always joint to its identifier.
        const bool joint = c == '\'' || (i + 1 < n && is_op_char(s[i + 1]));
        add(template_record(KX_PUNCT, 0, joint ? 1 : 0, static_cast<uint8_t>(c), 0, 0));
        ++i;
      }
    }
    for (uint32_t k = 0; k < depth; ++k) unmatched[open[k]] = true;
    if (text_len > kMaxText) throw "template too long";
    for (uint32_t k = 0; k < text_len; ++k) pool[k] = s[text_begin + k];
    char* const fix = pool + text_len;
    uint32_t at = kFixAt;
    for (uint32_t k = 0; k < count; ++k)
      if (records[k].kind == KX_IDENT || records[k].kind == KX_LITERAL)
        fix[at++] = static_cast<char>(k);
    fix[kFixTexts] = static_cast<char>(at - kFixAt);
    for (uint32_t k = 0; k < count; ++k)
      if (records[k].kind == KX_OPEN) fix[at++] = static_cast<char>(k);
    fix[kFixOpens] = static_cast<char>(at - kFixAt - fix[kFixTexts]);
    const uint32_t marked = at;
    for (uint32_t k = 0; k < count; ++k)
      if (unmatched[k]) fix[at++] = static_cast<char>(k);
    fix[kFixUnmatched] = static_cast<char>(at - marked);
  }
  // Adds a text token of `len` bytes that starts at `at` in the literal:
  // its offset counts from the first text token's start, and the copied
  // text grows to its end.
  constexpr void add_text(uint8_t kind, size_t at, size_t len) {
    if (text_len == 0) text_begin = static_cast<uint16_t>(at);
    const uint32_t off = static_cast<uint32_t>(at - text_begin);
    text_len = static_cast<uint16_t>(off + len);
    add(template_record(kind, 0, 0, 0, off, static_cast<uint32_t>(len)));
  }
};

inline void Builder::rust(const Template& text, SpanId span) { rust(text.view(), span); }

}  // namespace kestrix
