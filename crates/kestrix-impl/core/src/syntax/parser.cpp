// The derive-input parser and the cursor it is built on.
//
// Every parse function walks top-level token trees of one cursor; the
// contents of a group get a cursor of their own, so a parse never runs past
// a closing delimiter. Recursion happens only through types, bounds and
// generic arguments, and each of those steps counts `depth` against
// kMaxDepth, so hostile input ends in an error instead of a deep stack.
#include "syntax/parser.h"

#include <cstdint>      // uint32_t, uint64_t

#include "messages.h"
#include "syntax/keywords.h"

namespace kestrix::syntax {

// ---------------------------------------------------------------------------
// Attribute

bool Attribute::is_single_ident(const TokenBuffer& buf, const char* name) const {
  return path.size() == 1 && buf[path.begin].kind == TokenKind::Ident &&
         buf.text_of(path.begin) == name;
}

// ---------------------------------------------------------------------------
// Cursor

Cursor Cursor::contents(const TokenBuffer& buf, uint32_t open) {
  const Token* toks = buf.tokens.data();
  const uint32_t close = toks[open].partner;
  return Cursor(buf, TokenRange{open + 1, close}, toks[close].span);
}

uint32_t Cursor::peek_index(uint32_t n) const {
  uint32_t i = pos_;
  while (i < end_ && n > 0) {
    i = buf_->next_tree(i);
    --n;
  }
  return i < end_ ? i : kNone;
}

// The primitives below read the token record once, through a plain
// pointer: they run for nearly every token the parser looks at. Most look
// at the current tree (n == 0), which needs no walk; kNone, past the end,
// is no smaller than the end either.
bool Cursor::peek_punct(char c, uint32_t n) const {
  const uint32_t i = n == 0 ? pos_ : peek_index(n);
  if (i >= end_) return false;
  const Token& t = buf_->tokens.data()[i];
  return t.kind == TokenKind::Punct && t.ch == c;
}

bool Cursor::peek_puncts(Slice s) const {
  const size_t n = s.size();
  if (n == 0 || n > end_ - pos_) return false;
  const Token* t = buf_->tokens.data() + pos_;
  const char* want = s.data();
  for (size_t k = 0; k < n; ++k) {
    if (t[k].kind != TokenKind::Punct || t[k].ch != want[k]) return false;
    if (k + 1 < n && t[k].spacing != Spacing::Joint) return false;
  }
  return true;
}

bool Cursor::peek_op(Op op) const { return peek_puncts(spelling(op)); }

bool Cursor::peek_ident(uint32_t n) const {
  const uint32_t i = n == 0 ? pos_ : peek_index(n);
  return i < end_ && buf_->tokens.data()[i].kind == TokenKind::Ident;
}

// The length goes first: a token's text never reaches past the buffer, so
// its recorded length is that of its text, and most words differ in it.
bool Cursor::peek_ident(Slice text, uint32_t n) const {
  const uint32_t i = n == 0 ? pos_ : peek_index(n);
  if (i >= end_) return false;
  const Token& t = buf_->tokens.data()[i];
  return t.kind == TokenKind::Ident && t.text_len == text.size() &&
         buf_->text_of(t) == text;
}

bool Cursor::peek_literal(uint32_t n) const {
  const uint32_t i = n == 0 ? pos_ : peek_index(n);
  return i < end_ && buf_->tokens.data()[i].kind == TokenKind::Literal;
}

bool Cursor::peek_group(Delim d, uint32_t n) const {
  const uint32_t i = n == 0 ? pos_ : peek_index(n);
  if (i >= end_) return false;
  const Token& t = buf_->tokens.data()[i];
  return t.kind == TokenKind::Open && t.delim == d;
}

uint32_t unwrap_fragment(const TokenBuffer& buf, uint32_t i) {
  while (i < buf.size() && buf.is_fragment(i) && buf.next_tree(i + 1) == buf[i].partner)
    ++i;
  return i;
}

namespace {

// The identifier of the lifetime whose tree starts at `i` (before `end`):
// `'` joint with an identifier, or a group without delimiters that holds
// exactly such a lifetime. kNone when there is none.
uint32_t lifetime_at(const TokenBuffer& buf, uint32_t i, uint32_t end) {
  bool wrapped = false;
  while (i < end && buf[i].kind == TokenKind::Open && buf[i].delim == Delim::None) {
    uint32_t close = buf[i].partner;
    if (wrapped && close + 1 != end) return kNone;  // a nested group, alone
    end = close;
    ++i;
    wrapped = true;
  }
  // Inside a group the lifetime must be all there is.
  if (wrapped && end != i + 2) return kNone;
  if (i + 1 < end && buf.is_punct(i, '\'') && buf[i].spacing == Spacing::Joint &&
      buf[i + 1].kind == TokenKind::Ident)
    return i + 1;
  return kNone;
}

}  // namespace

bool Cursor::peek_lifetime() const {
  return lifetime_at(*buf_, pos_, end_) != kNone;
}

uint32_t Cursor::eat_lifetime() {
  uint32_t ident = lifetime_at(*buf_, pos_, end_);
  if (ident == kNone) return kNone;
  // A bare lifetime is two trees; a wrapped one is its group.
  pos_ = (*buf_)[pos_].kind == TokenKind::Open ? buf_->next_tree(pos_) : ident + 1;
  return ident;
}

uint32_t Cursor::advance() {
  const uint32_t at = pos_;
  if (at >= end_) return kNone;
  const Token& t = buf_->tokens.data()[at];
  pos_ = t.kind == TokenKind::Open ? t.partner + 1 : at + 1;
  return at;
}

// A punctuation token is one tree.
bool Cursor::eat_punct(char c) {
  if (pos_ >= end_) return false;
  const Token& t = buf_->tokens.data()[pos_];
  if (t.kind != TokenKind::Punct || t.ch != c) return false;
  ++pos_;
  return true;
}

bool Cursor::eat_puncts(Slice s) {
  if (!peek_puncts(s)) return false;
  pos_ += static_cast<uint32_t>(s.size());
  return true;
}

bool Cursor::eat_op(Op op) {
  const Slice s = spelling(op);
  if (!peek_puncts(s)) return false;
  pos_ += static_cast<uint32_t>(s.size());
  return true;
}

bool Cursor::eat_ident(Slice text) {
  if (!peek_ident(text)) return false;
  advance();
  return true;
}

// A group stands for itself by its opening delimiter, which is where a
// message about an unexpected group reads best.
SpanId Cursor::span_here() const {
  return eof() ? end_span_ : (*buf_)[pos_].span;
}

Error Cursor::error_here(Slice message) const {
  if (eof()) {
    Text m = msg::kEndOfInput;
    m.append(message);
    return error_at(end_span_, kestrix::move(m));
  }
  return error_at_tree(Text(message));
}

// A macro fragment stands for itself by its tokens (error_over), any other
// tree by its first span.
Error Cursor::error_at_tree(Text message) const {
  if (buf_->is_fragment(pos_))
    return error_over(*buf_, TokenRange{pos_ + 1, (*buf_)[pos_].partner}, kestrix::move(message));
  return error_at(span_here(), kestrix::move(message));
}

Result<uint32_t> Cursor::parse_ident() {
  if (!peek_ident()) return error_here(msg::kExpectedIdentifier);
  return advance();
}

// Only a group may be a fragment's wrapping: any other token is looked at
// as it is.
Result<uint32_t> Cursor::parse_string_literal() {
  uint32_t at = kNone;
  if (pos_ < end_)
    at = buf_->tokens.data()[pos_].kind == TokenKind::Open ? unwrap_fragment(*buf_, pos_) : pos_;
  if (at != kNone && (*buf_)[at].kind == TokenKind::Literal) {
    const Slice t = buf_->text_of(at);
    const char* w = t.data();
    const size_t n = t.size();
    if (n > 0 && (w[0] == '"' || (n > 1 && w[0] == 'r' && (w[1] == '"' || w[1] == '#')))) {
      advance();
      return at;
    }
  }
  return error_here(msg::kExpectedStringLiteral);
}

namespace {

// The value of an unsuffixed integer literal that fits u32, into `value`
// (when not null); else the message that refuses it, for the caller to
// make the error in one place.
const char* tuple_index_value(Slice t, uint32_t* value) {
  const char* const s = t.data();
  const size_t n = t.size();
  if (n == 0 || s[0] < '0' || s[0] > '9') return msg::kExpectedUnsuffixedInteger;
  uint32_t base = 10;
  size_t i = 0;
  if (n > 1 && s[0] == '0') {
    if (s[1] == 'x') base = 16;
    if (s[1] == 'o') base = 8;
    if (s[1] == 'b') base = 2;
    if (base != 10) i = 2;
  }
  uint64_t v = 0;
  bool too_large = false;
  bool any_digit = false;
  for (; i < n; ++i) {
    const char ch = s[i];
    if (ch == '_') continue;
    uint32_t d;
    if (ch >= '0' && ch <= '9') {
      d = static_cast<uint32_t>(ch - '0');
    } else if (base == 16 && ch >= 'a' && ch <= 'f') {
      d = static_cast<uint32_t>(ch - 'a' + 10);
    } else if (base == 16 && ch >= 'A' && ch <= 'F') {
      d = static_cast<uint32_t>(ch - 'A' + 10);
    } else {
      break;
    }
    if (d >= base) break;
    any_digit = true;
    v = v * base + d;
    if (v > UINT32_MAX) {
      too_large = true;
      v = UINT32_MAX;
    }
  }
  // Anything after the digits is a suffix, a fraction or an exponent.
  if (i != n || !any_digit) return msg::kExpectedUnsuffixedInteger;
  if (too_large) return msg::kNumberTooLarge;
  if (value != nullptr) *value = static_cast<uint32_t>(v);
  return nullptr;
}

}  // namespace

Result<uint32_t> Cursor::parse_tuple_index(uint32_t* value) {
  const uint32_t at = eof() ? kNone : unwrap_fragment(*buf_, pos_);
  if (at == kNone || (*buf_)[at].kind != TokenKind::Literal)
    return error_here(msg::kExpectedIntegerLiteral);
  const char* problem = tuple_index_value(buf_->text_of(at), value);
  if (problem != nullptr) return error_at((*buf_)[at].span, problem);
  advance();
  return at;
}

Status Cursor::expect_punct(char c) {
  if (eat_punct(c)) return Ok{};
  char m[] = "expected `?`";
  m[10] = c;
  return error_here(Slice(m, sizeof m - 1));
}

Status Cursor::expect_end() {
  if (eof()) return Ok{};
  return error_at_tree(msg::kUnexpectedToken);
}

// ---------------------------------------------------------------------------
// Declarations

// Fills one Tree. Records are appended once their children are done, so a
// record's children sit before it. A path's segments and a segment's
// arguments are collected on stacks while nested types add theirs, and
// moved into the tree's arrays in one piece when the path or segment ends,
// which keeps each list contiguous. What no pass looks into (bounds,
// function signatures, defaults, where predicates) is parsed to check its
// syntax and then dropped again by cutting the arrays back to a mark.
// A failed parse step returns false, or no type (which tests false).
// KX_OK returns failure (`{}`: false, or no type) when a parse step
// failed; its error is in the builder.
#define KX_OK(expr)         \
  do {                      \
    if (!(expr)) return {}; \
  } while (0)

class TreeBuilder {
 public:
  explicit TreeBuilder(Tree& tree)
      : t(tree),
        attributes(tree.attributes_),
        params(tree.params_),
        fields(tree.fields_),
        variants(tree.variants_),
        types(tree.types_),
        segments(tree.segments_),
        args(tree.args_),
        elems(tree.elems_),
        segment_stack(tree.segments_.arena()),
        arg_stack(tree.segments_.arena()),
        elem_stack(tree.segments_.arena()) {}

  struct Mark {
    uint32_t attrs, params, types, segments, args, elems;
  };
  Mark mark() const {
    return Mark{static_cast<uint32_t>(attributes.size()), static_cast<uint32_t>(params.size()),
                static_cast<uint32_t>(types.size()),      static_cast<uint32_t>(segments.size()),
                static_cast<uint32_t>(args.size()),       static_cast<uint32_t>(elems.size())};
  }
  // Drops every record made since `m`.
  void reset(const Mark& m) {
    attributes.shrink(m.attrs);
    params.shrink(m.params);
    types.shrink(m.types);
    segments.shrink(m.segments);
    args.shrink(m.args);
    elems.shrink(m.elems);
  }

  TypeId add_type(uint32_t first, TypeNode n) {
    n.first = TypeId{first};
    types.push_back(n);
    return TypeId{size(types) - 1};
  }
  // Moves what a stack holds above `base` into `out`; returns where it went.
  template <class T>
  static Span<T> flush(ArenaVec<T>& stack, uint32_t base, ArenaVec<T>& out) {
    const uint32_t begin = size(out);
    out.append(stack.data() + base, size(stack) - base);
    stack.shrink(base);
    return Span<T>{begin, size(out)};
  }

  template <class T>
  KX_INLINE static uint32_t size(const ArenaVec<T>& v) { return static_cast<uint32_t>(v.size()); }

  // Keeps the error that ends the parse; the parse functions then return
  // false (or no type) all the way up.
  bool check(Status s) {
    if (s.ok()) return true;
    error = s.take_error();
    return false;
  }
  // The error c.error_here(message) into the builder, written once: the
  // parser stops in some thirty places, and each would otherwise build and
  // drop the error itself.
  KX_NOINLINE bool fail_here(const Cursor& c, const char* message) {
    error = c.error_here(message);
    return false;
  }
  // fail_here for the parsers that return a type.
  KX_NOINLINE TypeId fail_type(const Cursor& c, const char* message) {
    error = c.error_here(message);
    return TypeId{};
  }
  // c.expect_punct(ch) into the builder: a present punctuation needs no
  // Status.
  KX_NOINLINE bool expect_punct(Cursor& c, char ch) {
    if (c.eat_punct(ch)) return true;
    return check(c.expect_punct(ch));
  }
  KX_NOINLINE bool expect_end(Cursor& c) {
    if (c.eof()) return true;
    return check(c.expect_end());
  }

  Tree& t;
  Error error;
  ArenaVec<Attribute>& attributes;
  ArenaVec<GenericParam>& params;
  ArenaVec<Field>& fields;
  ArenaVec<Variant>& variants;
  ArenaVec<TypeNode>& types;
  ArenaVec<PathSegment>& segments;
  ArenaVec<GenericArg>& args;
  ArenaVec<TypeId>& elems;
  // Lists in progress: a path's segments, a segment's arguments, a
  // tuple's elements.
  ArenaVec<PathSegment> segment_stack;
  ArenaVec<GenericArg> arg_stack;
  ArenaVec<TypeId> elem_stack;
};

namespace {

using Kind = GenericArg::Kind;
using B = TreeBuilder;

// The token at the cursor, or null at the end of its range.
KX_INLINE const Token* here(const Cursor& c) {
  return c.eof() ? nullptr : c.buf().tokens.data() + c.pos();
}

// Whether `::` stands at token i of a range that ends at `end`.
bool path_sep_at(const Token* toks, uint32_t i, uint32_t end) {
  if (end < i + 2) return false;
  const Token* t = toks + i;
  return t[0].kind == TokenKind::Punct && t[0].ch == ':' && t[0].spacing == Spacing::Joint &&
         t[1].kind == TokenKind::Punct && t[1].ch == ':';
}

// Whether `::` stands at the cursor: Cursor::peek_op(Op::PathSep) with the
// two records read directly, for the paths that nearly every type is.
bool peek_path_sep(const Cursor& c) {
  return path_sep_at(c.buf().tokens.data(), c.pos(), c.end());
}

// Takes the `::` at the cursor when there is one.
bool eat_path_sep(Cursor& c) {
  if (!peek_path_sep(c)) return false;
  c.set_pos(c.pos() + 2);
  return true;
}

// The start of a constant generic argument: a block, a literal, a negated
// literal or `true`/`false`.
bool peek_const_arg(const Cursor& c) {
  return c.peek_literal() || c.peek_group(Delim::Brace) ||
         (c.peek_punct('-') && c.peek_literal(1)) || c.peek_ident("true") ||
         c.peek_ident("false");
}

// Takes the constant argument that peek_const_arg saw.
void take_const_arg(Cursor& c) {
  c.eat_punct('-');
  c.advance();
}

// A single `:` that does not begin a `::`.
bool peek_colon(const Cursor& c) {
  const Token* t = here(c);
  return t != nullptr && t->kind == TokenKind::Punct && t->ch == ':' &&
         !path_sep_at(c.buf().tokens.data(), c.pos(), c.end());
}

// A single `=` that does not begin `==` or `=>`.
bool peek_eq(const Cursor& c) {
  return c.peek_punct('=') && !c.peek_op(Op::EqEq) && !c.peek_op(Op::FatArrow);
}

bool peek_none_group(const Cursor& c) { return c.peek_group(Delim::None); }

// An identifier that may name a path segment: any non-keyword, one of the
// keywords that begin paths, or a word that is a keyword only in later
// editions (a 2021 crate may well have a module `gen`).
bool is_path_word(Slice s) {
  if (!is_keyword(s)) return true;
  return is_path_keyword(s) || s == "async" || s == "await" || s == "try" || s == "gen";
}
// is_path_word with its first test written out: a keyword, rare here, is
// looked up once more.
KX_INLINE bool is_path_ident(const TokenBuffer& buf, uint32_t i) {
  const Token& t = buf.tokens.data()[i];
  if (t.kind != TokenKind::Ident) return false;
  const Slice s = buf.text_of(t);
  return !is_keyword(s) || is_path_word(s);
}

// Whether `s` is the word `w`. The first bytes are compared first, so most
// identifiers are told apart without measuring the word.
bool is_word(Slice s, const char* w) {
  if (s.empty() || s[0] != w[0]) return false;
  const size_t n = __builtin_strlen(w);
  return s.size() == n && std::memcmp(s.data(), w, n) == 0;
}

// IDENT (keywords included) into `out`: Cursor::parse_ident without the
// Result, which the parser would only unpack again.
bool take_ident(Cursor& c, B& b, TokenId* out) {
  const Token* t = here(c);
  if (t == nullptr || t->kind != TokenKind::Ident)
    return b.fail_here(c, msg::kExpectedIdentifier);
  *out = TokenId{c.pos()};
  c.set_pos(c.pos() + 1);
  return true;
}

bool parse_bounds(Cursor& c, int depth, B& b);
TypeId parse_type_at(Cursor& c, int depth, bool allow_plus, B& b);
bool parse_generic_params_list(Cursor& c, int depth, B& b);
bool parse_attrs(Cursor& c, B& b, Span<Attribute>* out);

// A type whose syntax is checked and whose nodes are dropped.
bool skip_type(Cursor& c, int depth, bool allow_plus, B& b) {
  B::Mark m = b.mark();
  KX_OK(parse_type_at(c, depth, allow_plus, b));
  b.reset(m);
  return true;
}

// Outer attributes whose syntax is checked and which are dropped.
bool skip_attrs(Cursor& c, B& b) {
  B::Mark m = b.mark();
  Span<Attribute> unused;
  KX_OK(parse_attrs(c, b, &unused));
  b.reset(m);
  return true;
}

// Lifetime <- `'` IDENT ; returns the identifier.
bool parse_lifetime(Cursor& c, B& b, TokenId* out) {
  uint32_t ident = c.eat_lifetime();
  if (ident == kNone) return b.fail_here(c, msg::kExpectedLifetime);
  *out = TokenId{ident};
  return true;
}

// ForLifetimes <- `for` `<` (GenericParam `,`)* `>`
bool parse_for_lifetimes(Cursor& c, int depth, B& b) {
  if (!c.eat_ident("for")) return true;
  KX_OK(b.expect_punct(c, '<'));
  return parse_generic_params_list(c, depth, b);
}

// GenericArgs <- `<` (GenericArg `,`)* GenericArg? `>`  (after the `<`)
// The arguments go onto the builder's argument stack.
bool parse_angle_args(Cursor& c, int depth, B& b) {
  const TokenBuffer& buf = c.buf();
  for (;;) {
    if (c.eat_punct('>')) return true;
    if (depth > kMaxDepth) return b.fail_here(c, msg::kTypeTooDeep);
    GenericArg arg;
    uint32_t begin = c.pos();
    if (c.peek_lifetime()) {
      arg.kind = Kind::Lifetime;
      KX_OK(parse_lifetime(c, b, &arg.lifetime_ident));
    } else if (peek_const_arg(c)) {
      arg.kind = Kind::Const;
      take_const_arg(c);
    } else if (peek_none_group(c)) {
      // A macro fragment: a constant expression unless it holds a type.
      Cursor inner = Cursor::contents(buf, c.pos());
      if (inner.peek_literal() || inner.peek_group(Delim::Brace) ||
          inner.peek_punct('-')) {
        arg.kind = Kind::Const;
        c.advance();
      } else {
        arg.type = parse_type_at(c, depth + 1, true, b);
        KX_OK(arg.type);
      }
    } else {
      B::Mark m = b.mark();
      const TypeId t = parse_type_at(c, depth + 1, true, b);
      KX_OK(t);
      // `Item = T`, `Item<'a> = T`, `Item: Bound`: an associated item whose
      // name was read as a one-segment path.
      const TypeNode& n = b.t.type(t);
      bool assoc = n.kind == TypeKind::Path && !n.qself && !n.leading_colon &&
                   n.list_end - n.list_begin == 1 &&
                   b.t.segments(t)[0].args != PathSegment::Args::Paren;
      if (assoc && peek_eq(c)) {
        b.reset(m);
        c.advance();
        arg.kind = Kind::Binding;
        if (peek_const_arg(c)) {
          take_const_arg(c);
        } else {
          KX_OK(skip_type(c, depth + 1, true, b));
        }
      } else if (assoc && peek_colon(c)) {
        b.reset(m);
        c.advance();
        arg.kind = Kind::Constraint;
        KX_OK(parse_bounds(c, depth + 1, b));
        b.reset(m);
      } else {
        arg.kind = Kind::Type;
        arg.type = t;
      }
    }
    arg.range = TokenRange{begin, c.pos()};
    b.arg_stack.push_back(arg);
    if (c.eat_punct(',')) continue;
    if (c.eat_punct('>')) return true;
    return b.fail_here(c, msg::kExpectedCommaOrGt);
  }
}

// FnArgs <- `(` (Type `,`)* Type? `)` (`->` Type)?  (the `(` at the cursor)
// Checked only: no pass looks into a signature.
bool parse_paren_args(Cursor& c, int depth, bool variadic_ok, B& b) {
  uint32_t open = c.advance();
  Cursor in = Cursor::contents(c.buf(), open);
  while (!in.eof()) {
    KX_OK(skip_attrs(in, b));
    // `name: T` and `_: T` in a function pointer; also `mut name: T`, which
    // the compiler refuses with a message of its own once the derive is done.
    if (variadic_ok && in.peek_ident()) {
      Cursor look = in;
      if (look.peek_ident("mut") && look.peek_ident(1)) look.advance();
      look.advance();
      if (peek_colon(look)) {
        look.advance();
        in = look;
      }
    }
    if (variadic_ok && in.peek_op(Op::DotDotDot)) {
      in.eat_op(Op::DotDotDot);
    } else {
      KX_OK(skip_type(in, depth + 1, true, b));
    }
    if (in.eof()) break;
    KX_OK(b.expect_punct(in, ','));
  }
  if (c.eat_op(Op::RArrow)) KX_OK(skip_type(c, depth + 1, false, b));
  return true;
}

// PathSegment <- IDENT (`::`? GenericArgs | FnArgs)?
// The segment goes onto the builder's segment stack.
// `word_checked`: the caller has seen that a path word stands at the cursor.
KX_INLINE bool parse_segment(Cursor& c, int depth, B& b, bool word_checked) {
  const TokenBuffer& buf = c.buf();
  const uint32_t begin = c.pos();
  if (!word_checked && (c.eof() || !is_path_ident(buf, begin)))
    return b.fail_here(c, msg::kExpectedIdentifier);
  // Every member written here, so no default construction runs first.
  PathSegment seg{TokenId{begin}, PathSegment::Args::None, Span<GenericArg>{0, 0},
                  TokenRange{0, 0}};
  c.set_pos(begin + 1);  // an identifier is one token tree
  // What follows the identifier, read once: `<`, `::<` or `(`.
  bool angle = false;
  if (!c.eof()) {
    const Token& next = buf.tokens.data()[begin + 1];
    if (next.kind == TokenKind::Punct && next.ch == '<') {
      c.advance();
      angle = true;
    } else if (next.kind == TokenKind::Punct && next.ch == ':' && peek_path_sep(c) &&
               c.peek_punct('<', 2)) {
      eat_path_sep(c);
      c.advance();
      angle = true;
    } else if (next.kind == TokenKind::Open && next.delim == Delim::Paren) {
      seg.args = PathSegment::Args::Paren;
      KX_OK(parse_paren_args(c, depth, false, b));
    }
  }
  if (angle) {
    seg.args = PathSegment::Args::Angle;
    uint32_t base = B::size(b.arg_stack);
    KX_OK(parse_angle_args(c, depth, b));
    seg.angle = B::flush(b.arg_stack, base, b.args);
  }
  seg.range = TokenRange{begin, c.pos()};
  b.segment_stack.push_back(seg);
  return true;
}

// Path <- `::`? PathSegment (`::` PathSegment)*   (onto the segment stack)
// `first_word_checked`: the caller has seen that the path starts with a
// path word (so with no `::`), which its first segment then need not test
// again.
bool parse_path_into(Cursor& c, int depth, TypeNode* t, B& b, bool first_word_checked = false) {
  const Token* toks = c.buf().tokens.data();
  if (path_sep_at(toks, c.pos(), c.end())) {
    c.set_pos(c.pos() + 2);
    t->leading_colon = true;
  }
  for (bool checked = first_word_checked;; checked = false) {
    KX_OK(parse_segment(c, depth, b, checked));
    // `::` followed by another segment; `::<` was taken by the segment.
    if (!path_sep_at(toks, c.pos(), c.end())) return true;
    c.set_pos(c.pos() + 2);
  }
}

// A path whose syntax is checked and which is dropped.
bool skip_path(Cursor& c, int depth, B& b) {
  B::Mark m = b.mark();
  uint32_t base = B::size(b.segment_stack);
  TypeNode unused;
  KX_OK(parse_path_into(c, depth, &unused, b));
  b.segment_stack.shrink(base);
  b.reset(m);
  return true;
}

// Bound <- Lifetime | `(` Bound `)` | `?`? `~`? `const`? `async`?
//          ForLifetimes? Path | `use` GenericArgs
// Checked only: no pass looks into a bound.
bool parse_bound(Cursor& c, int depth, B& b) {
  if (depth > kMaxDepth) return b.fail_here(c, msg::kTypeTooDeep);
  if (c.eat_lifetime() != kNone) return true;
  if (c.peek_group(Delim::Paren) || peek_none_group(c)) {
    uint32_t open = c.advance();
    Cursor in = Cursor::contents(c.buf(), open);
    KX_OK(parse_bound(in, depth + 1, b));
    if (c.buf()[open].delim == Delim::None) {
      // A macro fragment may hold a whole list of bounds.
      while (in.eat_punct('+')) {
        if (in.eof()) break;
        KX_OK(parse_bound(in, depth + 1, b));
      }
    }
    return b.expect_end(in);
  }
  if (c.peek_ident("use") && c.peek_punct('<', 1)) {
    c.advance();
    c.advance();
    B::Mark m = b.mark();
    uint32_t base = B::size(b.arg_stack);
    KX_OK(parse_angle_args(c, depth + 1, b));
    b.arg_stack.shrink(base);
    b.reset(m);
    return true;
  }
  c.eat_punct('?');
  TokenId unused;
  if (c.eat_punct('~')) KX_OK(take_ident(c, b, &unused));
  c.eat_ident("const");
  c.eat_ident("async");
  B::Mark m = b.mark();
  KX_OK(parse_for_lifetimes(c, depth + 1, b));
  KX_OK(skip_path(c, depth + 1, b));
  b.reset(m);
  return true;
}

// Bounds <- Bound (`+` Bound)* `+`?
bool parse_bounds(Cursor& c, int depth, B& b) {
  KX_OK(parse_bound(c, depth, b));
  while (c.eat_punct('+')) {
    if (!(c.peek_lifetime() || c.peek_ident() || c.peek_punct('?') ||
          c.peek_punct('~') || peek_path_sep(c) ||
          c.peek_group(Delim::Paren) || peek_none_group(c)))
      break;
    KX_OK(parse_bound(c, depth, b));
  }
  return true;
}

// Lifetime bounds after `'a:` in a parameter or predicate.
bool parse_lifetime_bounds(Cursor& c) {
  while (c.eat_lifetime() != kNone) {
    if (!c.eat_punct('+')) break;
  }
  return true;
}

// A constant argument or default: `{ ... }`, a literal, `-` literal, or a
// path such as `N`.
bool parse_const_value(Cursor& c, int depth, B& b) {
  if (peek_const_arg(c) || peek_none_group(c)) {
    take_const_arg(c);
    return true;
  }
  if (c.peek_ident() || peek_path_sep(c)) return skip_path(c, depth + 1, b);
  return b.fail_here(c, msg::kExpectedConstValue);
}

// A path of plain words, `a::b::C`: no leading `::`, no arguments, no
// keyword and no `_`, and nothing after it that makes it a macro or a
// bound (`!`, `+`). It is the type of most fields, so one walk over the
// records finds its end, and its segments and node go straight into the
// tree's arrays, without the segment stack. Any other shape, malformed
// ones included, takes and writes nothing and returns no type: the general
// parser then reads the type from its start.
TypeId plain_path(Cursor& c, B& b) {
  const TokenBuffer& buf = c.buf();
  const Token* const toks = buf.tokens.data();
  const char* const text = buf.text.data();
  const size_t text_size = buf.text.size();
  const uint32_t begin = c.pos();
  const uint32_t end = c.end();
  uint32_t p = begin;
  for (;;) {
    if (p >= end) return TypeId{};
    const Token* t = toks + p;
    if (t->kind != TokenKind::Ident) return TypeId{};
    // A word longer than any keyword is none; a shorter one is looked up
    // only when a keyword of its length begins with its first byte and a
    // keyword that begins so has its second byte (no keyword is one byte
    // long, so a word that passes the first test has a second).
    const uint32_t n = t->text_len;
    if (n <= kLongestKeyword) {
      if (n == 0 || t->text_off + size_t{n} > text_size) return TypeId{};
      const char* w = text + t->text_off;
      const unsigned char first = static_cast<unsigned char>(w[0]);
      if (n == 1 && first == '_') return TypeId{};
      if (first < 128 && (kKeywordLengths.by_first[first] & (1u << n)) != 0) {
        const unsigned second = static_cast<unsigned char>(w[1]) - unsigned{'a'};
        if (second < 26 && (kKeywordLengths.second[first % 32] & (1u << second)) != 0 &&
            is_keyword(Slice(w, n)))
          return TypeId{};
      }
    }
    // What follows: the end of the path, or `::` and the next segment;
    // arguments (`<`, `::<`, `(`), `!` and `+` are the general parser's.
    if (p + 1 >= end) break;
    if (t[1].kind != TokenKind::Punct) {
      if (t[1].kind == TokenKind::Open && t[1].delim == Delim::Paren) return TypeId{};
      break;
    }
    const char ch = t[1].ch;
    if (ch == '<' || ch == '!' || ch == '+') return TypeId{};
    if (ch != ':' || t[1].spacing != Spacing::Joint || p + 2 >= end ||
        t[2].kind != TokenKind::Punct || t[2].ch != ':')
      break;
    if (p + 3 < end && t[3].kind == TokenKind::Punct && t[3].ch == '<') return TypeId{};
    p += 3;
  }
  // Segment k's identifier stands at begin + 3k: one token, then `::`.
  const uint32_t count = (p - begin) / 3 + 1;
  const uint32_t first_seg = B::size(b.segments);
  PathSegment* seg = b.segments.extend(count);
  for (uint32_t at = begin; at <= p; at += 3, ++seg) {
    seg->ident.id = at;
    seg->args = PathSegment::Args::None;
    seg->angle.begin = seg->angle.end = 0;
    seg->range.begin = at;
    seg->range.end = at + 1;
  }
  c.set_pos(p + 1);
  const uint32_t id = B::size(b.types);
  TypeNode* t = b.types.extend(1);
  t->kind = TypeKind::Path;
  t->qself = t->leading_colon = false;
  t->first.id = id;
  t->range.begin = begin;
  t->range.end = p + 1;
  t->lifetime_ident.id = kNone;
  t->list_begin = first_seg;
  t->list_end = first_seg + count;
  return TypeId{id};
}

TypeId parse_type_at(Cursor& c, int depth, bool allow_plus, B& b) {
  if (depth > kMaxDepth) return b.fail_type(c, msg::kTypeTooDeep);
  {
    const TypeId plain = plain_path(c, b);
    if (plain.valid()) return plain;
  }
  const TokenBuffer& buf = c.buf();
  TypeNode t{TypeKind::Path, false, false, TypeId{kNone}, TokenRange{0, 0}, TokenId{kNone}, 0, 0};
  uint32_t begin = c.pos();
  const B::Mark start = b.mark();
  // A leaf drops whatever its syntax check left behind.
  auto finish = [&](TypeKind k) -> TypeId {
    t.kind = k;
    t.range = TokenRange{begin, c.pos()};
    return b.add_type(start.types, t);
  };
  auto leaf = [&](TypeKind k) -> TypeId {
    b.reset(start);
    t = TypeNode{};
    return finish(k);
  };

  if (c.eof()) return b.fail_type(c, msg::kExpectedType);

  // The first token picks the production: one look at its kind, then at
  // its delimiter, character or word, instead of a test per production.
  const Token& first = buf.tokens.data()[begin];
  bool path_start = false;
  switch (first.kind) {
    case TokenKind::Open:
      if (first.delim == Delim::None) {
        c.advance();
        Cursor in = Cursor::contents(buf, begin);
        KX_OK(parse_type_at(in, depth + 1, true, b));
        KX_OK(b.expect_end(in));
        return finish(TypeKind::Group);
      }
      if (first.delim == Delim::Paren) {
        c.advance();
        Cursor in = Cursor::contents(buf, begin);
        const uint32_t base = B::size(b.elem_stack);
        bool comma = false;
        while (!in.eof()) {
          const TypeId e = parse_type_at(in, depth + 1, true, b);
          KX_OK(e);
          b.elem_stack.push_back(e);
          comma = false;
          if (in.eof()) break;
          KX_OK(b.expect_punct(in, ','));
          comma = true;
        }
        if (B::size(b.elem_stack) == base + 1 && !comma) {
          b.elem_stack.shrink(base);
          // `(Trait) + Send` in bound position.
          if (allow_plus && c.peek_punct('+')) {
            c.advance();
            KX_OK(parse_bounds(c, depth + 1, b));
            return leaf(TypeKind::TraitObject);
          }
          return finish(TypeKind::Paren);
        }
        Span<TypeId> elems = B::flush(b.elem_stack, base, b.elems);
        t.list_begin = elems.begin;
        t.list_end = elems.end;
        return finish(TypeKind::Tuple);
      }
      if (first.delim == Delim::Bracket) {
        c.advance();
        Cursor in = Cursor::contents(buf, begin);
        KX_OK(parse_type_at(in, depth + 1, true, b));
        if (in.eof()) return finish(TypeKind::Slice);
        KX_OK(b.expect_punct(in, ';'));
        if (in.eof()) return b.fail_type(in, msg::kExpectedAnExpression);
        return finish(TypeKind::Array);
      }
      break;
    case TokenKind::Punct:
      switch (first.ch) {
        case '&':
          c.advance();
          t.lifetime_ident = TokenId{c.eat_lifetime()};
          c.eat_ident("mut");
          KX_OK(parse_type_at(c, depth + 1, false, b));
          return finish(TypeKind::Reference);
        case '*':
          c.advance();
          if (!c.eat_ident("const") && !c.eat_ident("mut"))
            return b.fail_type(c, msg::kExpectedPtrMutability);
          KX_OK(parse_type_at(c, depth + 1, false, b));
          return finish(TypeKind::Ptr);
        case '!':
          c.advance();
          return finish(TypeKind::Never);
        case '_':
          c.advance();
          return finish(TypeKind::Infer);
        case '<':
          path_start = true;
          break;
        case ':':
          path_start = peek_path_sep(c);
          break;
        default:
          break;
      }
      break;
    case TokenKind::Ident: {
      const Slice w = buf.text_of(first);
      // The words that begin a type other than a path start with one of
      // these bytes (and `unsafe` is the only one of six bytes that starts
      // with `u`, which many primitive types do): the first word of most
      // paths is told apart at once.
      const char w0 = w.empty() ? '\0' : w[0];
      if ((w0 != '_' && w0 != 'd' && w0 != 'i' && w0 != 'f' && w0 != 'u' && w0 != 'e') ||
          (w0 == 'u' && w.size() != 6)) {
        path_start = is_path_word(w);
        break;
      }
      if (is_word(w, "_")) {
        c.advance();
        return finish(TypeKind::Infer);
      }
      const bool is_dyn = is_word(w, "dyn");
      if (is_dyn || is_word(w, "impl")) {
        c.advance();
        if (allow_plus) {
          KX_OK(parse_bounds(c, depth + 1, b));
        } else {
          KX_OK(parse_bound(c, depth + 1, b));
        }
        return leaf(is_dyn ? TypeKind::TraitObject : TypeKind::ImplTrait);
      }
      const bool is_for = is_word(w, "for");
      if (is_for || is_word(w, "fn") || is_word(w, "unsafe") || is_word(w, "extern")) {
        if (is_for) {
          KX_OK(parse_for_lifetimes(c, depth + 1, b));
          if (!c.peek_ident("fn") && !c.peek_ident("unsafe") && !c.peek_ident("extern")) {
            // `for<'a> Trait<'a>` as a bare trait object.
            KX_OK(skip_path(c, depth + 1, b));
            if (allow_plus && c.eat_punct('+')) KX_OK(parse_bounds(c, depth + 1, b));
            return leaf(TypeKind::TraitObject);
          }
        }
        c.eat_ident("unsafe");
        if (c.eat_ident("extern")) {
          if (c.peek_literal()) c.advance();
        }
        if (!c.eat_ident("fn")) return b.fail_type(c, msg::kExpectedFn);
        if (!c.peek_group(Delim::Paren)) return b.fail_type(c, msg::kExpectedParen);
        KX_OK(parse_paren_args(c, depth, true, b));
        return leaf(TypeKind::FnPtr);
      }
      path_start = is_path_word(w);
      break;
    }
    default:
      break;
  }
  if (!path_start) return b.fail_type(c, msg::kExpectedType);

  const uint32_t seg_base = B::size(b.segment_stack);
  auto path = [&]() -> TypeId {
    Span<PathSegment> segs = B::flush(b.segment_stack, seg_base, b.segments);
    t.list_begin = segs.begin;
    t.list_end = segs.end;
    return finish(TypeKind::Path);
  };
  if (first.kind == TokenKind::Punct && first.ch == '<') {
    // QualifiedPath <- `<` Type (`as` Path)? `>` `::` PathSegment ...
    c.advance();
    KX_OK(skip_type(c, depth + 1, true, b));
    t.qself = true;
    if (c.eat_ident("as")) KX_OK(parse_path_into(c, depth + 1, &t, b));
    KX_OK(b.expect_punct(c, '>'));
    if (!peek_path_sep(c)) return b.fail_type(c, msg::kExpectedPathSep);
    eat_path_sep(c);
    KX_OK(parse_path_into(c, depth + 1, &t, b));
    return path();
  }
  // A word that starts a path was tested above; after a leading `::` the
  // first segment is tested as every other.
  KX_OK(parse_path_into(c, depth, &t, b, first.kind == TokenKind::Ident));
  // MacroType <- Path `!` Group
  if (c.peek_punct('!') && !c.peek_op(Op::Ne)) {
    uint32_t g = c.peek_index(1);
    if (g != kNone && buf[g].kind == TokenKind::Open && buf[g].delim != Delim::None) {
      c.advance();
      c.advance();
      b.segment_stack.shrink(seg_base);
      return leaf(TypeKind::Macro);
    }
  }
  // `Trait + Send` without `dyn`: a trait object of edition 2015.
  if (allow_plus && c.peek_punct('+')) {
    c.advance();
    KX_OK(parse_bounds(c, depth + 1, b));
    b.segment_stack.shrink(seg_base);
    return leaf(TypeKind::TraitObject);
  }
  return path();
}

// GenericParam <- OuterAttr* (Lifetime (`:` LifetimeBounds)?
//   | `const` IDENT `:` Type (`=` ConstValue)?
//   | IDENT (`:` Bounds?)? (`=` Type)?)
// Only the parameter's token ranges are kept.
bool parse_generic_param(Cursor& c, int depth, B& b, GenericParam* out) {
  GenericParam p;
  uint32_t begin = c.pos();
  KX_OK(skip_attrs(c, b));
  p.attrs = TokenRange{begin, c.pos()};
  uint32_t name_begin = c.pos();
  if (c.peek_lifetime()) {
    p.kind = GenericParam::Kind::Lifetime;
    KX_OK(parse_lifetime(c, b, &p.ident));
    p.name = TokenRange{name_begin, c.pos()};
    if (peek_colon(c)) {
      c.advance();
      KX_OK(parse_lifetime_bounds(c));
    }
    p.no_default = TokenRange{begin, c.pos()};
  } else if (c.peek_ident("const")) {
    p.kind = GenericParam::Kind::Const;
    c.advance();
    name_begin = c.pos();
    KX_OK(take_ident(c, b, &p.ident));
    p.name = TokenRange{name_begin, c.pos()};
    if (!peek_colon(c)) return b.fail_here(c, msg::kExpectedColon);
    c.advance();
    KX_OK(skip_type(c, depth + 1, true, b));
    p.no_default = TokenRange{begin, c.pos()};
    if (peek_eq(c)) {
      c.advance();
      KX_OK(parse_const_value(c, depth, b));
    }
  } else if (c.peek_ident()) {
    p.kind = GenericParam::Kind::Type;
    p.ident = TokenId{c.advance()};
    p.name = TokenRange{name_begin, c.pos()};
    if (peek_colon(c)) {
      c.advance();
      if (!(c.peek_punct(',') || c.peek_punct('>') || peek_eq(c)))
        KX_OK(parse_bounds(c, depth + 1, b));
    }
    p.no_default = TokenRange{begin, c.pos()};
    if (peek_eq(c)) {
      c.advance();
      KX_OK(skip_type(c, depth + 1, true, b));
    }
  } else {
    return b.fail_here(c, msg::kExpectedGenericParam);
  }
  p.full = TokenRange{begin, c.pos()};
  *out = p;
  return true;
}

// The parameters after `<`, through the closing `>`, appended to the tree.
bool parse_params_until_gt(Cursor& c, int depth, B& b, Span<GenericParam>* out) {
  Span<GenericParam> s{B::size(b.params), 0};
  for (;;) {
    if (c.eat_punct('>')) break;
    GenericParam p;
    KX_OK(parse_generic_param(c, depth, b, &p));
    b.params.push_back(p);
    if (c.eat_punct(',')) continue;
    if (c.eat_punct('>')) break;
    return b.fail_here(c, msg::kExpectedCommaOrGt);
  }
  s.end = B::size(b.params);
  *out = s;
  return true;
}

// `for<...>` parameters: checked, not kept.
bool parse_generic_params_list(Cursor& c, int depth, B& b) {
  if (depth > kMaxDepth) return b.fail_here(c, msg::kTypeTooDeep);
  B::Mark m = b.mark();
  Span<GenericParam> unused;
  KX_OK(parse_params_until_gt(c, depth + 1, b, &unused));
  b.reset(m);
  return true;
}

// Generics <- (`<` (GenericParam `,`)* GenericParam? `>`)?
bool parse_generics(Cursor& c, Generics* g, Span<GenericParam>* params, B& b) {
  if (!c.peek_punct('<')) return true;
  g->lt = TokenId{c.advance()};
  KX_OK(parse_params_until_gt(c, 0, b, params));
  g->gt = TokenId{c.pos() - 1};
  return true;
}

// WhereClause <- `where` (Predicate `,`)* Predicate?
// Predicate <- OuterAttr* (Lifetime `:` LifetimeBounds
//                          | ForLifetimes? Type `:` Bounds?)
// Stops before a brace group or `;`. The predicates stay a token range.
bool parse_where_clause(Cursor& c, WhereClause* w, B& b) {
  if (!c.peek_ident("where")) return true;
  w->where_kw = TokenId{c.advance()};
  uint32_t begin = c.pos();
  bool comma = false;
  const B::Mark m = b.mark();
  while (!c.eof() && !c.peek_group(Delim::Brace) && !c.peek_punct(';')) {
    comma = false;
    // Predicates may carry `#[cfg(...)]` attributes.
    KX_OK(skip_attrs(c, b));
    if (c.eat_lifetime() != kNone) {
      if (!peek_colon(c)) return b.fail_here(c, msg::kExpectedColon);
      c.advance();
      KX_OK(parse_lifetime_bounds(c));
    } else {
      KX_OK(parse_for_lifetimes(c, 1, b));
      KX_OK(skip_type(c, 1, true, b));
      if (!peek_colon(c)) return b.fail_here(c, msg::kExpectedColon);
      c.advance();
      if (!(c.eof() || c.peek_punct(',') || c.peek_group(Delim::Brace) ||
            c.peek_punct(';')))
        KX_OK(parse_bounds(c, 1, b));
    }
    b.reset(m);
    if (!c.eat_punct(',')) break;
    comma = true;
  }
  w->predicates = TokenRange{begin, c.pos()};
  w->trailing_comma = comma;
  return true;
}

// Visibility <- `pub` (`(` (`crate` | `self` | `super` | `in` Path) `)`)?
// Returns `pub`, or kNoToken. A group without delimiters that is empty or
// starts with `pub` is a visibility passed through a macro.
bool parse_visibility(Cursor& c, B& b, TokenId* out) {
  const TokenBuffer& buf = c.buf();
  *out = kNoToken;
  if (c.eof()) return true;
  // One look at the token: most fields and variants have no visibility,
  // and a word that is none is told by its length, or its three bytes.
  const Token* t = buf.tokens.data() + c.pos();
  if (t->kind == TokenKind::Ident &&
      (t->text_len != 3 || t->text_off + size_t{3} > buf.text.size() ||
       std::memcmp(buf.text.data() + t->text_off, "pub", 3) != 0))
    return true;
  if (t->kind == TokenKind::Open && t->delim == Delim::None) {
    Cursor in = Cursor::contents(buf, c.pos());
    if (in.eof()) {
      c.advance();
      return true;
    }
    if (in.peek_ident("pub")) {
      c.advance();
      KX_OK(parse_visibility(in, b, out));
      return b.expect_end(in);
    }
    return true;
  }
  if (t->kind != TokenKind::Ident) return true;
  TokenId pub{c.advance()};
  if (c.peek_group(Delim::Paren)) {
    Cursor in = Cursor::contents(buf, c.pos());
    bool restricted = false;
    if (in.peek_ident("crate") || in.peek_ident("self") || in.peek_ident("super")) {
      Cursor look = in;
      look.advance();
      restricted = look.eof();
    } else if (in.peek_ident("in")) {
      restricted = true;
    }
    if (restricted) {
      c.advance();
      if (in.eat_ident("in")) {
        KX_OK(skip_path(in, 1, b));
      } else {
        in.advance();
      }
      KX_OK(b.expect_end(in));
    }
  }
  *out = pub;
  return true;
}

// Whether the token may begin a visibility: anything but a word, or the
// word `pub`. Most fields and variants start with a word once their
// attributes are read, at which parse_visibility would find nothing.
KX_INLINE bool may_be_vis(const TokenBuffer& buf, const Token& t) {
  if (t.kind != TokenKind::Ident) return true;
  if (t.text_len != 3 || t.text_off + size_t{3} > buf.text.size()) return false;
  const char* w = buf.text.data() + t.text_off;
  return w[0] == 'p' && w[1] == 'u' && w[2] == 'b';
}

// Fields in a brace group (named) or a paren group (unnamed), separated by
// commas with an optional trailing one, each onto the tree's field list:
// Field <- OuterAttr* Visibility (IDENT `:`)? Type
// One loop reads the fields' tokens from the records, keeping the token
// index in a local; the cursor is set to it only where a parse function
// or an error needs one.
bool parse_field_list(const TokenBuffer& buf, uint32_t open, Fields* fields,
                        B& b) {
  const Token* const toks = buf.tokens.data();
  const bool named = toks[open].delim == Delim::Brace;
  fields->kind = named ? Fields::Kind::Named : Fields::Kind::Unnamed;
  fields->group = TokenId{open};
  const uint32_t first = B::size(b.fields);
  const uint32_t close = toks[open].partner;
  Cursor in(buf, TokenRange{open + 1, close}, toks[close].span);
  for (uint32_t at = open + 1; at < close;) {
    const uint32_t begin = at;
    const uint32_t no_attrs = B::size(b.attributes);
    Span<Attribute> attrs{no_attrs, no_attrs};
    if (toks[at].kind == TokenKind::Punct && toks[at].ch == '#') {
      in.set_pos(at);
      KX_OK(parse_attrs(in, b, &attrs));
      at = in.pos();
    }
    if (at < close && may_be_vis(buf, toks[at])) {
      in.set_pos(at);
      TokenId vis{kNone};
      KX_OK(parse_visibility(in, b, &vis));
      at = in.pos();
    }
    TokenId ident{kNone};
    if (named) {
      // IDENT `:`; `::` is no colon.
      if (at >= close || toks[at].kind != TokenKind::Ident) {
        in.set_pos(at);
        return b.fail_here(in, msg::kExpectedIdentifier);
      }
      ident = TokenId{at};
      const Token* colon = toks + at + 1;
      if (at + 1 >= close || colon->kind != TokenKind::Punct || colon->ch != ':' ||
          (colon->spacing == Spacing::Joint && path_sep_at(toks, at + 1, close))) {
        in.set_pos(at + 1);
        return b.fail_here(in, msg::kExpectedColon);
      }
      at += 2;
    }
    // The type: most often a plain path, which needs no general parser.
    in.set_pos(at);
    TypeId ty = plain_path(in, b);
    if (!ty.valid()) ty = parse_type_at(in, 0, true, b);
    KX_OK(ty);
    at = in.pos();
    b.fields.push_back(Field{attrs, TokenRange{begin, at}, ident, ty});
    if (at >= close) break;
    if (toks[at].kind != TokenKind::Punct || toks[at].ch != ',')
      return b.fail_here(in, msg::kExpectedComma);
    ++at;
  }
  fields->list = Span<Field>{first, B::size(b.fields)};
  return true;
}

// Discriminant <- `=` tokens up to the next top-level `,`; a turbofish's
// angle brackets may hold commas of their own.
bool skip_discriminant(Cursor& c, B& b) {
  uint32_t first = c.pos();
  int angle = 0;
  while (!c.eof()) {
    if (angle == 0 && c.peek_punct(',')) break;
    if (peek_path_sep(c) && c.pos() + 2 < c.end() && c.buf().is_punct(c.pos() + 2, '<')) {
      eat_path_sep(c);
      c.advance();
      ++angle;
      continue;
    }
    if (angle > 0 && c.peek_op(Op::RArrow)) {
      c.eat_op(Op::RArrow);
      continue;
    }
    if (angle > 0 && c.peek_punct('<')) ++angle;
    if (angle > 0 && c.peek_punct('>')) --angle;
    c.advance();
  }
  if (c.pos() == first) return b.fail_here(c, msg::kExpectedExpression);
  return true;
}

// The variants in the enum's brace group, separated by commas with an
// optional trailing one, each onto the tree's variant list:
// Variant <- OuterAttr* Visibility IDENT (Fields)? (`=` Expr)?
// Read as the fields are, with the token index in a local.
bool parse_variants(const TokenBuffer& buf, uint32_t open,
                      Span<Variant>* out, B& b) {
  const uint32_t first = B::size(b.variants);
  const Token* const toks = buf.tokens.data();
  const uint32_t close = toks[open].partner;
  Cursor in(buf, TokenRange{open + 1, close}, toks[close].span);
  for (uint32_t at = open + 1; at < close;) {
    const uint32_t begin = at;
    const uint32_t no_attrs = B::size(b.attributes);
    Span<Attribute> attrs{no_attrs, no_attrs};
    if (toks[at].kind == TokenKind::Punct && toks[at].ch == '#') {
      in.set_pos(at);
      KX_OK(parse_attrs(in, b, &attrs));
      at = in.pos();
    }
    if (at < close && may_be_vis(buf, toks[at])) {
      in.set_pos(at);
      TokenId vis{kNone};
      KX_OK(parse_visibility(in, b, &vis));
      at = in.pos();
    }
    // IDENT, then what follows it: fields, `=`, or neither.
    if (at >= close || toks[at].kind != TokenKind::Ident) {
      in.set_pos(at);
      return b.fail_here(in, msg::kExpectedIdentifier);
    }
    const TokenId ident{at};
    ++at;
    Fields fields{Fields::Kind::Unit, Span<Field>{0, 0}, TokenId{kNone}};
    if (at < close && toks[at].kind == TokenKind::Open &&
        (toks[at].delim == Delim::Brace || toks[at].delim == Delim::Paren)) {
      KX_OK(parse_field_list(buf, at, &fields, b));
      at = toks[at].partner + 1;
    }
    in.set_pos(at);
    if (at < close && toks[at].kind == TokenKind::Punct && toks[at].ch == '=' && peek_eq(in)) {
      in.set_pos(at + 1);
      KX_OK(skip_discriminant(in, b));
      at = in.pos();
    }
    b.variants.push_back(Variant{attrs, TokenRange{begin, at}, ident, fields});
    if (at >= close) break;
    if (toks[at].kind != TokenKind::Punct || toks[at].ch != ',')
      return b.fail_here(in, msg::kExpectedComma);
    ++at;
  }
  *out = Span<Variant>{first, B::size(b.variants)};
  return true;
}

// StructBody <- WhereClause? `{` Fields `}` | `(` Fields `)` WhereClause? `;`
//             | WhereClause? `;`
bool parse_struct_body(Cursor& c, DeriveInput* d, B& b) {
  const TokenBuffer& buf = c.buf();
  if (c.peek_group(Delim::Paren)) {
    KX_OK(parse_field_list(buf, c.advance(), &d->fields, b));
    KX_OK(parse_where_clause(c, &d->generics.where_clause, b));
    return b.expect_punct(c, ';');
  }
  KX_OK(parse_where_clause(c, &d->generics.where_clause, b));
  if (c.peek_group(Delim::Brace)) return parse_field_list(buf, c.advance(), &d->fields, b);
  if (c.eat_punct(';')) {
    d->fields.kind = Fields::Kind::Unit;
    return true;
  }
  if (d->generics.where_clause.where_kw.valid())
    return b.fail_here(c, msg::kExpectedBraceOrSemi);
  return b.fail_here(c, msg::kExpectedItemBody);
}

// OuterAttr <- `#` `!`? `[` Path (Group | `=` tokens)? `]`
bool parse_attrs(Cursor& c, B& b, Span<Attribute>* out) {
  const TokenBuffer& buf = c.buf();
  const Token* toks = buf.tokens.data();
  const uint32_t end = c.end();
  Span<Attribute> s{B::size(b.attributes), 0};
  for (;;) {
    const uint32_t begin = c.pos();
    if (begin >= end || toks[begin].kind != TokenKind::Punct || toks[begin].ch != '#') break;
    // The usual shapes, `#[name]` and `#[name(...)]`, at one look.
    const Token* t = toks + begin;
    if (begin + 2 < end && t[1].kind == TokenKind::Open && t[1].delim == Delim::Bracket &&
        t[2].kind == TokenKind::Ident) {
      const uint32_t close = t[1].partner;
      const bool bare = close == begin + 3;
      if (bare || (t[3].kind == TokenKind::Open && t[3].delim != Delim::None &&
                   t[3].partner + 1 == close)) {
        c.set_pos(close + 1);
        b.attributes.push_back(Attribute{
            TokenRange{begin, close + 1}, TokenId{begin + 1}, TokenRange{begin + 2, begin + 3},
            bare ? Attribute::Args::None : Attribute::Args::Delimited,
            TokenId{bare ? kNone : begin + 3}});
        continue;
      }
    }
    // `#`, an optional `!`, then the bracket group: single tokens up to
    // the group, read straight from the records.
    uint32_t at = begin + 1;
    if (at < end && toks[at].kind == TokenKind::Punct && toks[at].ch == '!') ++at;
    if (at >= end || toks[at].kind != TokenKind::Open || toks[at].delim != Delim::Bracket) {
      c.set_pos(at);
      return b.fail_here(c, msg::kExpectedBracket);
    }
    const uint32_t close = toks[at].partner;
    const uint32_t after = close + 1;
    c.set_pos(after);
    Cursor in(buf, TokenRange{at + 1, close}, toks[close].span);
    // `#[$m]` with a `meta` fragment: the contents come wrapped once more.
    if (at + 1 < close && toks[at + 1].kind == TokenKind::Open &&
        toks[at + 1].delim == Delim::None && toks[at + 1].partner + 1 >= close) {
      in = Cursor::contents(buf, at + 1);
    }
    // Path <- `::`? IDENT (`::` IDENT)*, read straight from the records.
    const uint32_t path_begin = in.pos();
    const uint32_t in_end = in.end();
    uint32_t p = path_begin;
    if (path_sep_at(toks, p, in_end)) p += 2;
    for (;;) {
      if (p >= in_end || toks[p].kind != TokenKind::Ident) {
        in.set_pos(p);
        return b.fail_here(in, msg::kExpectedIdentifier);
      }
      ++p;
      if (!path_sep_at(toks, p, in_end)) break;
      p += 2;
    }
    const uint32_t path_end = p;
    in.set_pos(p);
    Attribute::Args args = Attribute::Args::None;
    TokenId args_at{kNone};
    if (path_end < in.end()) {
      // What follows the path, read once: a group that ends the contents,
      // or `=` and the value.
      const Token& next = toks[path_end];
      if (next.kind == TokenKind::Open && next.delim != Delim::None &&
          next.partner + 1 >= in.end()) {
        args = Attribute::Args::Delimited;
      } else if (peek_eq(in)) {
        args = Attribute::Args::Eq;
      } else {
        return b.fail_here(in, msg::kExpectedAttributeArgs);
      }
      args_at = TokenId{path_end};
    }
    b.attributes.push_back(Attribute{TokenRange{begin, after}, TokenId{at},
                                     TokenRange{path_begin, path_end}, args, args_at});
  }
  s.end = B::size(b.attributes);
  *out = s;
  return true;
}

// A first guess at the arrays' sizes from the number of tokens, so that a
// usual declaration fills them without growing, and one that does not
// grows a few times. Counting the kinds of tokens would take a walk over
// them all, which costs more than the guess saves: an attribute takes at
// least four tokens (`#[a]`) and `#[error("...")]` seven, a named field
// with its comma four, a variant two to six, and a type one to three.
void reserve_for(B& b, const TokenBuffer& buf) {
  const uint32_t n = buf.size();
  b.attributes.reserve(n / 7 + 1);
  b.types.reserve(n / 3 + 1);
  b.segments.reserve(n / 3 + 1);
  b.fields.reserve(n / 4 + 1);
  b.variants.reserve(n / 4 + 1);
}

// DeriveInput <- OuterAttr* Visibility (`struct` | `union`) IDENT Generics
//   StructBody | `enum` IDENT Generics WhereClause? `{` Variants `}`
bool parse_decl(Cursor& c, B& b, Span<GenericParam>* params) {
  const TokenBuffer& buf = c.buf();
  DeriveInput& d = b.t.decl;
  // No attribute leaves d.attrs the empty span at 0, as parse_attrs would.
  if (c.peek_punct('#')) KX_OK(parse_attrs(c, b, &d.attrs));
  KX_OK(parse_visibility(c, b, &d.vis));
  if (c.peek_ident("struct")) {
    d.kind = DeriveInput::Kind::Struct;
  } else if (c.peek_ident("enum")) {
    d.kind = DeriveInput::Kind::Enum;
  } else if (c.peek_ident("union") && c.peek_ident(1)) {
    d.kind = DeriveInput::Kind::Union;
  } else {
    return b.fail_here(c, msg::kExpectedItemKind);
  }
  d.keyword = TokenId{c.advance()};
  KX_OK(take_ident(c, b, &d.ident));
  KX_OK(parse_generics(c, &d.generics, params, b));
  switch (d.kind) {
    case DeriveInput::Kind::Struct:
      KX_OK(parse_struct_body(c, &d, b));
      break;
    case DeriveInput::Kind::Union:
      KX_OK(parse_where_clause(c, &d.generics.where_clause, b));
      if (!c.peek_group(Delim::Brace)) return b.fail_here(c, msg::kExpectedBrace);
      KX_OK(parse_field_list(buf, c.advance(), &d.fields, b));
      break;
    case DeriveInput::Kind::Enum:
      KX_OK(parse_where_clause(c, &d.generics.where_clause, b));
      if (!c.peek_group(Delim::Brace)) return b.fail_here(c, msg::kExpectedBrace);
      KX_OK(parse_variants(buf, c.advance(), &d.variants, b));
      break;
  }
  KX_OK(b.expect_end(c));
  d.range = TokenRange{0, buf.size()};
  return true;
}

}  // namespace

// The passes call these at every type they judge: each reads the arrays
// directly.
View<PathSegment> Tree::segments(TypeId t) const {
  const TypeNode& n = types_.data()[t.id];
  if (n.kind != TypeKind::Path) return {};
  const PathSegment* p = segments_.data();
  return View<PathSegment>(p + n.list_begin, p + n.list_end);
}

View<TypeId> Tree::elems(TypeId t) const {
  const TypeNode& n = types_.data()[t.id];
  if (n.kind != TypeKind::Tuple) return {};
  const TypeId* p = elems_.data();
  return View<TypeId>(p + n.list_begin, p + n.list_end);
}

// A group's inner type stands just before it.
TypeId Tree::unwrap_group(TypeId t) const {
  const TypeNode* nodes = types_.data();
  while (t.id != kNone && nodes[t.id].kind == TypeKind::Group) --t.id;
  return t;
}

Result<TypeId> parse_type(Cursor& c, Tree& tree, int depth) {
  TreeBuilder b(tree);
  const TypeId t = parse_type_at(c, depth, true, b);
  if (!t.valid()) return kestrix::move(b.error);
  return t;
}

Result<Tree> parse_derive_input(const TokenBuffer& buf) {
  Cursor c(buf, TokenRange{0, buf.size()}, kCallSite);
  // A declaration that comes whole out of a macro fragment is read through
  // its group without delimiters.
  if (c.peek_group(Delim::None) && c.peek_index(1) == kNone) {
    c = Cursor(buf, TokenRange{1, buf.size() - 1}, kCallSite);
  }
  // The tree is made and built where the result keeps it, and that one
  // result is returned: the tree is never moved. A failed parse puts its
  // error in the result's place (the builder only refers to the tree's
  // arrays, and its own end does not touch them).
  Result<Tree> result(in_place, buf.arena);
  Tree& tree = result.value();
  Span<GenericParam> params;
  {
    TreeBuilder b(tree);
    reserve_for(b, buf);
    if (!parse_decl(c, b, &params)) {
      result.~Result();
      new (&result) Result<Tree>(kestrix::move(b.error));
    }
  }
  if (result.ok()) tree.decl.generics.params = Tree::view(tree.params_, params);
  return result;
}

// ---------------------------------------------------------------------------
// String literals

namespace {

void append_utf8(Text* out, uint32_t cp) {
  char u[4];
  size_t n = 1;
  if (cp < 0x80) {
    u[0] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    u[0] = static_cast<char>(0xC0 | (cp >> 6));
    n = 2;
  } else if (cp < 0x10000) {
    u[0] = static_cast<char>(0xE0 | (cp >> 12));
    n = 3;
  } else {
    u[0] = static_cast<char>(0xF0 | (cp >> 18));
    n = 4;
  }
  // The continuation bytes, six bits each, the last the lowest.
  for (size_t k = n; k-- > 1; cp >>= 6) u[k] = static_cast<char>(0x80 | (cp & 0x3F));
  out->append(u, n);
}

int hex_digit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// The body of a plain string literal, between its quotes: the bytes up to
// each backslash go in one append, then the escape.
bool unescape(Slice body, Text* out) {
  const char* const s = body.data();
  const size_t n = body.size();
  size_t i = 0;
  while (i < n) {
    const void* bs = std::memchr(s + i, '\\', n - i);
    const size_t j = bs == nullptr ? n : static_cast<size_t>(static_cast<const char*>(bs) - s);
    out->append(s + i, j - i);
    if (j == n) break;
    if (j + 1 >= n) return false;
    const char e = s[j + 1];
    i = j + 2;
    int ch = -1;  // the byte a one-byte escape stands for
    switch (e) {
      case 'n': ch = '\n'; break;
      case 'r': ch = '\r'; break;
      case 't': ch = '\t'; break;
      case '\\': ch = '\\'; break;
      case '0': ch = '\0'; break;
      case '\'': ch = '\''; break;
      case '"': ch = '"'; break;
      case 'x': {
        if (i + 2 > n) return false;
        const int hi = hex_digit(s[i]);
        const int lo = hex_digit(s[i + 1]);
        if (hi < 0 || lo < 0 || hi > 7) return false;
        ch = hi * 16 + lo;
        i += 2;
        break;
      }
      case 'u': {
        if (i >= n || s[i] != '{') return false;
        ++i;
        uint32_t cp = 0;
        int digits = 0;
        for (; i < n && s[i] != '}'; ++i) {
          if (s[i] == '_' && digits > 0) continue;
          const int d = hex_digit(s[i]);
          if (d < 0 || ++digits > 6) return false;
          cp = cp * 16 + static_cast<uint32_t>(d);
        }
        if (i >= n || digits == 0) return false;
        ++i;  // `}`
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        append_utf8(out, cp);
        continue;
      }
      case '\r':
        // A line continuation written with CRLF.
        if (i >= n || s[i] != '\n') return false;
        ++i;
        [[fallthrough]];
      case '\n':
        while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
        continue;
      default:
        return false;
    }
    out->push_back(static_cast<char>(ch));
  }
  return true;
}

}  // namespace

bool string_literal_value(Slice t, Text* value) {
  const char* const s = t.data();
  const size_t n = t.size();
  Text out;
  if (n > 0 && s[0] == 'r') {
    size_t i = 1;
    while (i < n && s[i] == '#') ++i;
    const size_t hashes = i - 1;
    if (i >= n || s[i] != '"') return false;
    const size_t body = i + 1;
    // The literal must end in `"` and exactly `hashes` hashes, with no suffix.
    if (n < body + 1 + hashes) return false;
    const size_t close = n - 1 - hashes;
    if (close < body || s[close] != '"') return false;
    for (size_t k = close + 1; k < n; ++k)
      if (s[k] != '#') return false;
    out.append(s + body, close - body);
  } else {
    if (n < 2 || s[0] != '"' || s[n - 1] != '"') return false;
    if (!unescape(Slice(s + 1, n - 2), &out)) return false;
  }
  if (value != nullptr) *value = kestrix::move(out);
  return true;
}

// Each byte is written as it is, as a two-character escape, or as
// `\u{...}` (hex without leading zeros); one append per escape.
Text quote_string(Slice value) {
  static constexpr char kHex[] = "0123456789abcdef";
  Text out = "\"";
  const char* const p = value.data();
  const size_t n = value.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char u = static_cast<unsigned char>(p[i]);
    char esc = 0;
    uint32_t cp = 0;
    switch (u) {
      case '"': esc = '"'; break;
      case '\\': esc = '\\'; break;
      case '\n': esc = 'n'; break;
      case '\r': esc = 'r'; break;
      case '\t': esc = 't'; break;
      case '\0': esc = '0'; break;
      default:
        if (u < 0x20 || u == 0x7F) cp = u;
        // The bidirectional controls U+202A..U+202E and U+2066..U+2069
        // (UTF-8 E2 80 AA..AE and E2 81 A6..A9) stay escaped: written raw
        // into a literal they trip the compiler's deny-by-default lint
        // against them.
        if (u == 0xE2 && i + 2 < n) {
          const unsigned b1 = static_cast<unsigned char>(p[i + 1]);
          const unsigned b2 = static_cast<unsigned char>(p[i + 2]);
          if ((b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) ||
              (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9)) {
            cp = 0x2000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
            i += 2;
          }
        }
    }
    if (esc != 0) {
      const char e[2] = {'\\', esc};
      out.append(e, 2);
    } else if (cp != 0) {
      char e[9] = {'\\', 'u', '{'};
      size_t k = 3;
      int shift = 12;
      while (shift > 0 && (cp >> shift) == 0) shift -= 4;
      for (; shift >= 0; shift -= 4) e[k++] = kHex[(cp >> shift) & 0xF];
      e[k++] = '}';
      out.append(e, k);
    } else {
      out.push_back(static_cast<char>(u));
    }
  }
  out.append("\"", 1);
  return out;
}

}  // namespace kestrix::syntax
