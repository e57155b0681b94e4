// Token model shared by every pass: a flat buffer of fixed-size token
// records addressed by 32-bit indices, with text stored in one byte buffer.
//
// Tokens look exactly as rustc hands them to a procedural macro: a lifetime
// is a joint `'` followed by an identifier, a doc comment is a `#[doc = ...]`
// attribute, and a delimited group is an Open record followed by its
// contents and a Close record. The Open record knows the index of its Close
// (and the other way round), so a subtree is an index range and skipping it
// is O(1).
#pragma once

#include <cstdint>      // uint32_t, uint8_t

#include "base.h"
#include "syntax/kinds.h"

namespace kestrix {

// An opaque span handle chosen by the host. The core never looks inside a
// span; it only copies handles around. kCallSite is the span of the derive
// invocation.
// A typed handle: made from a number only explicitly (`SpanId{n}`), so a
// token index cannot pass for a span, and read as its number where the
// host's records and span tables need one.
struct SpanId {
  uint32_t id = 0;
  constexpr SpanId() = default;
  KX_INLINE constexpr explicit SpanId(uint32_t n) : id(n) {}
  KX_INLINE constexpr operator uint32_t() const { return id; }  // NOLINT: implicit
  KX_INLINE friend constexpr bool operator==(SpanId a, SpanId b) { return a.id == b.id; }
};
static_assert(sizeof(SpanId) == 4, "span handles stay 32 bits");
inline constexpr SpanId kCallSite{0};

inline constexpr uint32_t kNone = UINT32_MAX;

// A token's `resolve` for a token that stands exactly at its own span, with
// that span's hygiene: every input token, and what the core builds as the
// input's stand-in (compile errors, rebuilt groups, the format literal).
inline constexpr SpanId kOwnSpan{kNone};

enum class TokenKind : uint8_t { Ident, Punct, Literal, Open, Close };

enum class Delim : uint8_t { Paren, Brace, Bracket, None };

enum class Spacing : uint8_t { Alone, Joint };

struct Token {
  TokenKind kind = TokenKind::Punct;
  Delim delim = Delim::None;      // Open and Close only
  Spacing spacing = Spacing::Alone;  // Punct only
  char ch = 0;                    // Punct only: the one punctuation character
  uint32_t text_off = 0;          // Ident and Literal: text in the buffer
  uint32_t text_len = 0;
  SpanId span = kCallSite;        // Open: open delimiter; Close: close delimiter
  SpanId whole = kCallSite;       // Open and Close: the span of the whole group
  uint32_t partner = kNone;       // Open: index of its Close; Close: of its Open
  uint32_t origin = kNone;        // output only: the input token this copies
  // Where the names in a token resolve when the host builds it anew. A
  // token the core writes takes the derive's own hygiene (kCallSite) even
  // where it borrows an input token's location for diagnostics, so it binds
  // to what the derive itself declares, whatever macro the input came
  // through; an input span gives that span's hygiene; kOwnSpan gives
  // exactly the token's own span (`whole` for a group), hygiene included.
  SpanId resolve = kCallSite;
};
static_assert(sizeof(Token) == 32, "a token record stays 32 bytes");

// A half-open range of token indices [begin, end). Ranges handed around by
// the parser always cover whole token trees.
struct TokenRange {
  uint32_t begin = 0;
  uint32_t end = 0;
  KX_INLINE bool empty() const { return begin >= end; }
  KX_INLINE uint32_t size() const { return end - begin; }
};

static_assert(sizeof(TokenRange) == 8, "a token range is two indices");

class TokenBuffer {
 public:
  ArenaVec<Token> tokens;
  Text text;
  // Where builders that copy from this buffer keep what they write: the
  // C interface's arena for the call, which the output then owns; null for
  // the heap.
  Arena* arena = nullptr;

  KX_INLINE uint32_t size() const { return tokens.n_; }
  KX_INLINE const Token& operator[](uint32_t i) const { return tokens.p_[i]; }
  // A token's text, cut to the buffer's (a token never reaches past it).
  // A word or literal within the buffer, which is every one, takes one
  // test; a token without text or past the buffer goes to cut_text.
  Slice text_of(uint32_t i) const;
  Slice text_of(const Token& t) const;

  // Index just past the token tree that starts at i (a group counts whole).
  uint32_t next_tree(uint32_t i) const {
    const Token& t = tokens.p_[i];
    return t.kind == TokenKind::Open ? t.partner + 1 : i + 1;
  }
  // The span that stands for the token tree starting at i: a group's whole
  // span, or the token's own span.
  SpanId tree_span(uint32_t i) const {
    const Token& t = tokens.p_[i];
    return t.kind == TokenKind::Open ? t.whole : t.span;
  }
  // The index of the first token of the last token tree of a non-empty range.
  uint32_t last_tree(TokenRange r) const {
    const Token& t = tokens.p_[r.end - 1];
    return t.kind == TokenKind::Close ? t.partner : r.end - 1;
  }

  // A non-empty group without delimiters: how a macro fragment such as
  // `$t:ty` reaches a derive.
  bool is_fragment(uint32_t i) const {
    const Token& t = tokens.p_[i];
    return t.kind == TokenKind::Open && t.delim == Delim::None && t.partner > i + 1;
  }
  bool is_ident(uint32_t i, Slice s) const {
    return i < tokens.n_ && tokens.p_[i].kind == TokenKind::Ident && text_of(i) == s;
  }
  bool is_punct(uint32_t i, char c) const {
    return i < tokens.n_ && tokens.p_[i].kind == TokenKind::Punct && tokens.p_[i].ch == c;
  }

  // text_of for a token without text or with text past the buffer's.
  Slice cut_text(const Token& t) const;

  uint32_t add_text(Slice s) {
    uint32_t off = static_cast<uint32_t>(text.size());
    text.append(s);
    return off;
  }
  uint32_t push_ident(Slice s, SpanId span);
  uint32_t push_literal(Slice s, SpanId span);
  uint32_t push_punct(char c, Spacing spacing, SpanId span);
  // Open and close a group; close links the pair. Groups must nest.
  uint32_t push_open(Delim d, SpanId open_span, SpanId whole);
  uint32_t push_close(uint32_t open_index, SpanId close_span);
};

}  // namespace kestrix
