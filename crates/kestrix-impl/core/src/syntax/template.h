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

// The span a template's record holds when it is a delimiter whose partner
// is not in the template (a group opened for a later use to close, or the
// close of one an earlier use opened): only those need the builder's stack
// of open groups. Every use replaces the record's span.
constexpr uint32_t kUnmatchedDelim = 1;

// A template is the C interface's records of its tokens, written as the
// builder writes them but for the parts that depend on the use: the span
// of every record (and the whole group's, of an opening delimiter), the
// text offsets, which count from the template's text, and, for a closing
// delimiter whose group an earlier use opened, its delimiter and span,
// which are its group's.
constexpr kx_token template_record(uint8_t kind, uint8_t delim, uint8_t spacing, uint8_t ch,
                                   uint32_t off, uint32_t len, bool unmatched = false) {
  return kx_token{kind, delim, spacing, ch, off, len, unmatched ? kUnmatchedDelim : 0, 0,
                  UINT32_MAX, 0};
}

// A template's records and text: what the builder writes from.
struct TemplateView {
  // The bytes from the first identifier or literal to the end of the
  // last, which the records' offsets count from; the fixups follow them.
  const char* text;
  uint16_t text_len;
  uint16_t count;
  const kx_token* records;
};

// Right after a template's text stand the bytes that tell a use which
// records need more than their span: the number of identifiers and
// literals (whose text offsets move), of opening delimiters (which take
// the group's span), of delimiters marked kUnmatchedDelim and the first of
// those (0 when there is none); then the indices of the identifiers and
// literals, then those of the opening delimiters. Kept in the text, they
// cost the tables no field.
enum TemplateFixup : uint32_t { kFixTexts, kFixOpens, kFixUnmatched, kFixFirstUnmatched, kFixAt };

KX_INLINE const unsigned char* template_fixups(const TemplateView& t) {
  return reinterpret_cast<const unsigned char*>(t.text) + t.text_len;
}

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
  char pool[kMaxText + kFixAt + kMaxTokens] = {};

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
    // The records of the groups open so far in this template.
    uint32_t open[kMaxTokens] = {};
    uint32_t depth = 0;
    uint32_t unmatched = 0;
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
        add(template_record(KX_CLOSE, delim, 0, 0, 0, 0, !matched));
        if (!matched) ++unmatched;
        ++i;
      } else {
        if (!is_punct_char(c)) throw "not a token of a template";
        // A lifetime's quote is always joint to its identifier.
        const bool joint = c == '\'' || (i + 1 < n && is_op_char(s[i + 1]));
        add(template_record(KX_PUNCT, 0, joint ? 1 : 0, static_cast<uint8_t>(c), 0, 0));
        ++i;
      }
    }
    for (uint32_t k = 0; k < depth; ++k) {
      records[open[k]].span = kUnmatchedDelim;
      ++unmatched;
    }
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
    fix[kFixUnmatched] = static_cast<char>(unmatched);
    uint32_t first = 0;
    while (unmatched != 0 && records[first].span != kUnmatchedDelim) ++first;
    fix[kFixFirstUnmatched] = static_cast<char>(first);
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

}  // namespace kestrix
