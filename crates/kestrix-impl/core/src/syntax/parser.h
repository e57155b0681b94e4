// Parsing over token ranges. A Cursor walks the top-level token trees of one
// range (a whole input, or the contents of one group); the derive-input
// parser is built on it, and so are the attribute parsers of the passes.
//
// Verbs: `peek_*` looks and consumes nothing; `eat_*` consumes when the thing
// is there and says whether it was; `parse_*` must produce the thing or fail
// with the parser's own message.
#pragma once


#include "syntax/error.h"
#include "syntax/token.h"
#include "syntax/tree.h"

namespace kestrix::syntax {

// Deepest nesting of groups and types the parser follows before it stops
// with an error instead of recursing further.
inline constexpr int kMaxDepth = 128;

class Cursor {
 public:
  // `end_span` is where "unexpected end of input, ..." errors land: the
  // closing delimiter of the group whose contents this cursor walks (the
  // call site for a whole input).
  KX_INLINE Cursor(const TokenBuffer& buf, TokenRange range, SpanId end_span)
      : buf_(&buf), pos_(range.begin), end_(range.end), end_span_(end_span) {}
  // A cursor over the contents of the group whose Open token is `open`.
  static Cursor contents(const TokenBuffer& buf, uint32_t open);

  KX_INLINE const TokenBuffer& buf() const { return *buf_; }
  KX_INLINE bool eof() const { return pos_ >= end_; }
  KX_INLINE uint32_t pos() const { return pos_; }
  KX_INLINE uint32_t end() const { return end_; }
  KX_INLINE SpanId end_span() const { return end_span_; }
  KX_INLINE void set_pos(uint32_t p) { pos_ = p; }

  // Index of the n-th token tree ahead, or kNone past the end.
  uint32_t peek_index(uint32_t n = 0) const;
  bool peek_punct(char c, uint32_t n = 0) const;
  // Punctuation spelled by several joint characters, such as "::" or "->".
  bool peek_puncts(Slice s) const;
  bool peek_op(Op op) const;
  // Any identifier, keywords included.
  bool peek_ident(uint32_t n = 0) const;
  bool peek_ident(Slice text, uint32_t n = 0) const;
  bool peek_literal(uint32_t n = 0) const;
  bool peek_group(Delim d, uint32_t n = 0) const;
  // A lifetime: joint `'` followed by an identifier, or a `lifetime`
  // fragment of a macro, which comes wrapped in groups without delimiters.
  bool peek_lifetime() const;

  // Takes one token tree and returns the index of its first token.
  uint32_t advance();
  bool eat_punct(char c);
  bool eat_puncts(Slice s);
  bool eat_op(Op op);
  bool eat_ident(Slice text);
  // Takes the lifetime that peek_lifetime saw and returns the index of its
  // identifier; kNone (taking nothing) when there is none.
  uint32_t eat_lifetime();

  // The span of the current token tree, or the end span at the end.
  SpanId span_here() const;
  // An error at the current token tree; at the end of the range the message
  // gets the prefix "unexpected end of input, " and lands on the end span.
  Error error_here(Slice message) const;

  Result<uint32_t> parse_ident();          // any identifier, keywords included
  // Both literal parsers see through fragment groups (unwrap_fragment),
  // take the whole tree and return the index of the literal token itself.
  Result<uint32_t> parse_string_literal(); // "expected string literal"
  // An unsuffixed integer literal that fits u32 ("expected unsuffixed
  // integer", "number too large to fit in target type").
  Result<uint32_t> parse_tuple_index(uint32_t* value);
  Status expect_punct(char c);
  Status expect_end();  // "unexpected token" at the first leftover tree

 private:
  Error error_at_tree(Text message) const;

  const TokenBuffer* buf_;
  uint32_t pos_;
  uint32_t end_;
  SpanId end_span_;
};

// A macro fragment such as `$x:literal` or `$x:expr` reaches the derive
// wrapped in a group without delimiters. Returns the index of the token
// that stands for the tree at `i`: the first token inside the innermost of
// such groups when each holds exactly one token tree, else `i` itself.
uint32_t unwrap_fragment(const TokenBuffer& buf, uint32_t i);

// Parses a whole struct, enum or union declaration into its tree.
Result<Tree> parse_derive_input(const TokenBuffer& buf);

// Parses one type at the cursor into `tree` and returns its root (used by
// the derive-input parser; exposed for tests). `depth` counts the
// enclosing types and groups.
Result<TypeId> parse_type(Cursor& c, Tree& tree, int depth = 0);

// The value of a string literal token after escape processing (plain, raw,
// with any number of `#`). Returns false for a token that is no string
// literal, or whose escapes are malformed.
bool string_literal_value(Slice token_text, Text* value);

// The text of a string literal token whose value is `value`.
Text quote_string(Slice value);

}  // namespace kestrix::syntax
