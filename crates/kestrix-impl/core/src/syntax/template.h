// Templates of emitted code. A template reads as the Rust it emits
// (`"impl ::core::fmt::Display for"`) and is a table of tokens that point
// into its text: a use copies the text in one piece, and the tokens'
// offsets into it are fixed before run time, so a derive never lexes a
// template. Delimiters may open in one template and close in a later one,
// as the builder keeps the open groups.
//
// The emitter's texts are lexed by scripts/gen-templates into the checked-in
// expand/templates.inc, where `KX_RUST(text)` finds each by its text:
// constant evaluation of the lexer would cost the core's compile more than
// the rest of the emitter. `Template` (syntax/template_lex.h, which the
// core itself does not include) lexes a text at compile time or at run time
// and serves the tests' own snippets and the check that the generated
// tables agree with it.
#pragma once

#include <cstdint>  // uint8_t, uint16_t

#include "base.h"
#include "kestrix.h"
#include "syntax/token.h"

namespace kestrix {

// A template is the C interface's records of its tokens, written as the
// builder writes them but for the parts that depend on the use: the span
// of every record (and the whole group's, of an opening delimiter), the
// text offsets, which count from the template's text (the records stand
// at the call site, so a use there keeps their spans), and, for a closing
// delimiter whose group an earlier use opened, its span, which is its
// group's. A delimiter whose partner is not in the template (a group
// opened for a later use to close, or the close of one an earlier use
// opened) is written like any other; the fixups list it, as only those
// need the builder's stack of open groups.
constexpr kx_token template_record(uint8_t kind, uint8_t delim, uint8_t spacing, uint8_t ch,
                                   uint32_t off, uint32_t len) {
  return kx_token{kind, delim, spacing, ch, off, len, kCallSite.id, kCallSite.id, UINT32_MAX, 0};
}

// The generated templates in one piece: their texts, each followed by its
// fixups, and the bytes of their records (kx_token, one after the other).
// A builder given it copies the texts into an output's text once, at the
// first use of one of them; the records' offsets count from the texts'
// start, so a use then copies no text and, when the pool stands at the
// start of the output's text, fixes no offset.
struct TemplatePool {
  const char* text;
  uint32_t len;
  const char* records;
};

// The records are copied from the pool's bytes as they stand.
static_assert(sizeof(kx_token) == 28, "kx_token is 28 bytes without padding");

// A generated template: where its fixups stand in the pool's texts (right
// after its text of `text_len` bytes), and where its records' bytes stand
// among the pool's records.
struct PooledTemplate {
  uint32_t fixups;
  uint16_t text_len;
  uint16_t count;
  uint32_t records;
};

// A template lexed on its own (syntax/template_lex.h): its records and
// text, which a use brings along.
struct TemplateView {
  // The bytes from the first identifier or literal to the end of the
  // last; the fixups follow them.
  const char* text;
  uint16_t text_len;
  uint16_t count;
  const kx_token* records;
};

// Right after a template's text stand the bytes that tell a use which
// records need more than their span: the number of identifiers and
// literals (whose text offsets move), of opening delimiters (which take
// the group's span) and of delimiters whose partner is outside the
// template; then the indices of the identifiers and literals, those of the
// opening delimiters, and those of the unmatched delimiters. Kept in the
// text, they cost the tables no field.
enum TemplateFixup : uint32_t { kFixTexts, kFixOpens, kFixUnmatched, kFixAt };

KX_INLINE const unsigned char* template_fixups(const TemplateView& t) {
  return reinterpret_cast<const unsigned char*>(t.text) + t.text_len;
}

// The generated tables' lookup (template_index in expand/templates.inc)
// compares a text with theirs of its length (a literal's size, which costs
// no evaluation). Constant evaluation runs the compiler's builtin for this
// far faster than a loop over the bytes, which would cost the compile more
// than the rest of a template's use.
consteval bool template_text_is(const char* s, const char* t, size_t n) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_memcmp(s, t, n) == 0;
#else
  for (size_t i = 0; i < n; ++i)
    if (s[i] != t[i]) return false;
  return true;
#endif
}

// What the lookup returns for a text that has no table.
constexpr uint32_t kNoTemplate = UINT32_MAX;

// A text that has no generated table yet stops the compile here.
template <uint32_t Index>
struct TemplateFound {
  static_assert(Index != kNoTemplate, "a KX_RUST text has no table: run scripts/gen-templates");
};
// `KX_RUST(text)` is the generated template of `text`: expand/templates.inc
// defines the lookup and the variable.
#define KX_RUST(text) ::kestrix::kRust<::kestrix::template_index(text, sizeof(text) - 1)>

}  // namespace kestrix
