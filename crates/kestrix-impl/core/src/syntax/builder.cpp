// The token builder.
#include "syntax/builder.h"

#include "syntax/parser.h"

namespace kestrix {

// The builder writes token kinds and delimiters as they are numbered here.
static_assert(static_cast<int>(TokenKind::Ident) == KX_IDENT &&
                  static_cast<int>(TokenKind::Punct) == KX_PUNCT &&
                  static_cast<int>(TokenKind::Literal) == KX_LITERAL &&
                  static_cast<int>(TokenKind::Open) == KX_OPEN &&
                  static_cast<int>(TokenKind::Close) == KX_CLOSE,
              "token kinds are numbered as the C interface's");
static_assert(static_cast<int>(Delim::Paren) == KX_PAREN &&
                  static_cast<int>(Delim::Brace) == KX_BRACE &&
                  static_cast<int>(Delim::Bracket) == KX_BRACKET &&
                  static_cast<int>(Delim::None) == KX_NONE,
              "delimiters are numbered as the C interface's");

namespace {

// Marks the entries of the open-group stack that the builder opened itself
// (and so closes), as against groups that a copied or appended piece opened.
constexpr uint32_t kOwnGroup = 1u << 31;

// Gives records [first, first + n) span `s`, four at a time: the loop's
// test and step, which -O0 keeps, cost more than the stores.
KX_INLINE void set_spans(kx_token* first, uint32_t n, uint32_t s) {
  kx_token* r = first;
  for (kx_token* const end4 = first + (n & ~3u); r != end4; r += 4) {
    r[0].span = s;
    r[1].span = s;
    r[2].span = s;
    r[3].span = s;
  }
  for (kx_token* const end = first + n; r != end; ++r) r->span = s;
}

}  // namespace

void Builder::reserve(size_t tokens, size_t text) {
  out_.tokens.reserve(out_.tokens.size() + tokens);
  out_.text.reserve(out_.text.size() + text);
}

KX_INLINE void Builder::text_token(uint8_t kind, Slice text, SpanId span, SpanId resolve) {
  const uint32_t off = static_cast<uint32_t>(out_.text.size());
  const uint32_t len = static_cast<uint32_t>(text.size());
  out_.text.append(text.data(), len);
  const uint32_t s = span.id;
  *out_.tokens.extend(1) =
      kx_token{kind, 0, 0, 0, off, len, s, 0, UINT32_MAX, resolve.id == kOwnSpan.id ? s : resolve.id};
  if (len == 0) out_.well_formed = false;
}

// The innermost group the builder opened itself, taken off the stack,
// or kNone: mostly the innermost open group, without a call.
KX_INLINE uint32_t Builder::pop_group() {
  const size_t depth = open_.size();
  if (depth != 0 && (open_[depth - 1] & kOwnGroup) != 0) {
    const uint32_t o = open_[depth - 1] & ~kOwnGroup;
    open_.pop_back();
    return o;
  }
  return pop_own_group();
}

// The delimiters of a template written at record `at` whose partners are
// outside it, as its fixups `fix` list them: an open joins the stack of
// open groups (its span is the use's already); a close ends the innermost
// group the builder opened, taking its delimiter and span, and makes no
// record when there is none.
KX_INLINE void Builder::link_groups(const unsigned char* fix, uint32_t at) {
  const unsigned char* const marked = fix + kFixAt + fix[kFixTexts] + fix[kFixOpens];
  kx_token* const tokens = out_.tokens.data();  // closes that make no record do not move it
  uint32_t removed = 0;  // closes that made no record, before the current one
  for (uint32_t m = 0, e = fix[kFixUnmatched]; m < e; ++m) {
    const uint32_t i = at + marked[m] - removed;  // the output record of the delimiter
    kx_token& r = tokens[i];
    if (r.kind == KX_OPEN) {
      open_.push_back(i | kOwnGroup);
      continue;
    }
    const uint32_t o = pop_group();
    if (o == kNone) {
      const size_t size = out_.tokens.size();
      memmove(tokens + i, tokens + i + 1, (size - i - 1) * sizeof(kx_token));
      out_.tokens.shrink(size - 1);
      ++removed;
      continue;
    }
    r.delim = tokens[o].delim;
    r.span = tokens[o].span;
  }
}

// link_groups where a use is rare enough that a call costs less than
// another copy of it in the compile.
void Builder::link(const unsigned char* fix, uint32_t at) { link_groups(fix, at); }

bool Builder::place_pool() {
  // Without the pool the records' text cannot be written.
  if (pool_ == nullptr) {
    out_.well_formed = false;
    return false;
  }
  pool_at_ = static_cast<uint32_t>(out_.text.size());
  out_.text.append(pool_->text, pool_->len);
  return true;
}

void Builder::rust(const PooledTemplate& t, SpanId span) {
  // A generated template's text is in the output already, in the pool,
  // which the first use puts there. Its records go in as one piece; each
  // record then takes the span; identifiers and literals move by where
  // the pool stands in the output's text (nothing when it stands at its
  // start, as the emitter's does); opening delimiters take the group's
  // span. A group the template opens and closes itself needs nothing more:
  // its close already holds the delimiter, and its span is the same.
  if (pool_at_ == kNone && !place_pool()) return;
  const TemplatePool* const pool = pool_;
  const unsigned char* const fix = reinterpret_cast<const unsigned char*>(pool->text) + t.fixups;
  const uint32_t n = t.count;
  const uint32_t at = static_cast<uint32_t>(out_.tokens.size());
  kx_token* const first = out_.tokens.extend(n);
  memcpy(first, pool->records + t.records, n * sizeof(kx_token));
  // The template lists the records that need more, so no loop tests kinds.
  // Its records already stand at the call site (span 0), groups included.
  const uint32_t s = span.id;
  if (s != kCallSite.id) {
    set_spans(first, n, s);
    const uint32_t opens = kFixAt + fix[kFixTexts];
    for (uint32_t k = opens, e = opens + fix[kFixOpens]; k < e; ++k) first[fix[k]].whole = s;
  }
  if (pool_at_ != 0) {
    for (uint32_t k = kFixAt, e = kFixAt + fix[kFixTexts]; k < e; ++k)
      first[fix[k]].text_off += pool_at_;
  }
  if (fix[kFixUnmatched] != 0) link_groups(fix, at);
}

void Builder::rust(const PooledTemplate& t, const SpanRun* runs, uint32_t count) {
  // Written as rust(t, span) writes a template, but for the spans.
  if (pool_at_ == kNone && !place_pool()) return;
  const TemplatePool* const pool = pool_;
  const unsigned char* const fix = reinterpret_cast<const unsigned char*>(pool->text) + t.fixups;
  const uint32_t n = t.count;
  const uint32_t at = static_cast<uint32_t>(out_.tokens.size());
  kx_token* const first = out_.tokens.extend(n);
  memcpy(first, pool->records + t.records, n * sizeof(kx_token));
  if (pool_at_ != 0) {
    for (uint32_t k = kFixAt, e = kFixAt + fix[kFixTexts]; k < e; ++k)
      first[fix[k]].text_off += pool_at_;
  }
  // A run ends where the next begins; one that ends before the last one's
  // end, or past the template's, is cut to what is left.
  uint32_t begin = 0;
  for (const SpanRun *run = runs, *const last = runs + count; run != last; ++run) {
    const uint32_t end = run->end < n ? run->end : n;
    if (end <= begin) continue;
    const uint32_t s = run->span.id;
    if (s != kCallSite.id) set_spans(first + begin, end - begin, s);
    begin = end;
  }
  // An opening delimiter's group spans what its run does.
  const uint32_t opens = kFixAt + fix[kFixTexts];
  for (uint32_t k = opens, e = opens + fix[kFixOpens]; k < e; ++k) {
    kx_token& r = first[fix[k]];
    r.whole = r.span;
  }
  if (fix[kFixUnmatched] != 0) link(fix, at);
}

void Builder::rust(const PooledTemplate& t, SpanId span, const Word* words, uint32_t count) {
  const uint32_t at = static_cast<uint32_t>(out_.tokens.size());
  rust(t, span);
  if (out_.tokens.size() != at + t.count) return;  // without the pool, nothing was written
  const unsigned char* const fix =
      reinterpret_cast<const unsigned char*>(pool_->text) + t.fixups;
  // The words stand in for the first identifiers and literals, whose
  // records are where the template put them only when no delimiter of it
  // can be dropped.
  if (count > fix[kFixTexts] || fix[kFixUnmatched] != 0) {
    out_.well_formed = false;
    return;
  }
  kx_token* const first = out_.tokens.data() + at;
  const unsigned char* k = fix + kFixAt;  // the index of the record a word stands in
  for (const Word *w = words, *const last = words + count; w != last; ++w, ++k) {
    kx_token& r = first[*k];
    const uint32_t len = static_cast<uint32_t>(w->text.size());
    const uint32_t resolve = w->resolve.id;
    r.text_off = static_cast<uint32_t>(out_.text.size());
    r.text_len = len;
    r.resolve = resolve == kOwnSpan.id ? span.id : resolve;
    out_.text.append(w->text.data(), len);
    if (len == 0) out_.well_formed = false;
  }
}

void Builder::rust(const TemplateView& t, SpanId span) {
  // A template lexed on its own brings its text along, and is written as
  // a generated one.
  const uint32_t base = static_cast<uint32_t>(out_.text.size());
  out_.text.append(t.text, t.text_len);
  const unsigned char* const fix = template_fixups(t);
  const uint32_t n = t.count;
  const uint32_t at = static_cast<uint32_t>(out_.tokens.size());
  kx_token* const first = out_.tokens.extend(n);
  memcpy(first, t.records, n * sizeof(kx_token));
  const uint32_t s = span.id;
  for (kx_token *r = first, *const end = first + n; r != end; ++r) r->span = s;
  const uint32_t opens = kFixAt + fix[kFixTexts];
  for (uint32_t k = opens, e = opens + fix[kFixOpens]; k < e; ++k) first[fix[k]].whole = s;
  for (uint32_t k = kFixAt, e = kFixAt + fix[kFixTexts]; k < e; ++k)
    first[fix[k]].text_off += base;
  if (fix[kFixUnmatched] != 0) link(fix, at);
}

void Builder::ident(Slice text, SpanId span, SpanId resolve) {
  text_token(KX_IDENT, text, span, resolve);
}

void Builder::punct(char c, Spacing spacing, SpanId span) {
  *out_.tokens.extend(1) = kx_token{KX_PUNCT, 0, static_cast<uint8_t>(spacing == Spacing::Joint),
                                    static_cast<uint8_t>(c), 0, 0, span.id, 0, UINT32_MAX, 0};
  if (!is_punct_char(c)) out_.well_formed = false;
}

void Builder::literal(Slice text, SpanId span, SpanId resolve) {
  text_token(KX_LITERAL, text, span, resolve);
}

void Builder::string_literal(Slice value, SpanId span) {
  literal(syntax::quote_string(value), span);
}

void Builder::integer(uint32_t value, SpanId span) {
  char digits[10];
  size_t n = sizeof digits;
  do {
    digits[--n] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  literal(Slice(digits + n, sizeof digits - n), span);
}

void Builder::open(Delim d, SpanId span, SpanId resolve) {
  const uint32_t o = static_cast<uint32_t>(out_.tokens.size());
  const uint32_t s = span.id;
  *out_.tokens.extend(1) = kx_token{KX_OPEN, static_cast<uint8_t>(d), 0, 0, 0, 0, s, s, UINT32_MAX,
                                    resolve.id == kOwnSpan.id ? s : resolve.id};
  open_.push_back(o | kOwnGroup);
}

uint32_t Builder::pop_own_group() {
  // The innermost group the builder opened itself; a group a piece left
  // open inside it makes the output unbalanced.
  size_t k = open_.size();
  while (k > 0 && (open_[k - 1] & kOwnGroup) == 0) --k;
  if (k == 0) return kNone;
  if (k != open_.size()) out_.well_formed = false;
  const uint32_t o = open_[k - 1] & ~kOwnGroup;
  open_.shrink(k - 1);
  return o;
}

void Builder::close() {
  const uint32_t o = pop_group();
  if (o == kNone) return;
  const kx_token& opener = out_.tokens[o];
  // Read before the records may move.
  const kx_token r = {KX_CLOSE, opener.delim, 0, 0, 0, 0, opener.span, 0, UINT32_MAX, 0};
  *out_.tokens.extend(1) = r;
}

// Copies tokens [begin, end) of `from`, whose text stands at `text_base`
// in the output's into records made at once, keeping
// the balance of the groups they open and close. A copy of the input names
// the token it copies (a copy of a copy, the token that one came from); a
// piece's tokens keep the origins they have, and whether such a copy is
// still exact is checked when the output is finished, against the input.
void Builder::copy_tokens(const TokenBuffer& from, uint32_t begin, uint32_t end,
                          uint32_t text_base, bool input) {
  // Each record is written field by field where it stands, every field
  // once, with no blank record copied first: the loop runs once for every
  // token the output copies.
  const Token* t = from.tokens.data() + begin;
  const Token* const last = from.tokens.data() + end;
  const size_t text_size = from.text.size();
  kx_token* r = out_.tokens.extend(end - begin);
  for (uint32_t i = begin; t != last; ++i, ++t, ++r) {
    uint32_t origin = t->origin;
    if (origin == kNone) {
      if (input) origin = i;
    } else if (!input) {
      check_origins_ = true;
    }
    const uint32_t span = t->span.id;
    const uint32_t resolve = t->resolve.id;
    r->kind = static_cast<uint8_t>(t->kind);
    r->span = span;
    r->origin = origin;
    r->resolve = resolve == kOwnSpan.id ? span : resolve;
    switch (t->kind) {
      case TokenKind::Ident:
      case TokenKind::Literal: {
        const uint32_t off = t->text_off;
        const uint32_t len = t->text_len;
        r->delim = 0;
        r->spacing = 0;
        r->ch = 0;
        r->text_off = text_base + off;
        r->text_len = len;
        r->whole = 0;
        if (len == 0 || static_cast<uint64_t>(off) + len > text_size) out_.well_formed = false;
        break;
      }
      case TokenKind::Punct: {
        const char ch = t->ch;
        r->delim = 0;
        r->spacing = t->spacing == Spacing::Joint ? 1 : 0;
        r->ch = static_cast<uint8_t>(ch);
        r->text_off = 0;
        r->text_len = 0;
        r->whole = 0;
        if (!is_punct_char(ch)) out_.well_formed = false;
        break;
      }
      case TokenKind::Open: {
        const uint32_t whole = t->whole.id;
        r->delim = static_cast<uint8_t>(t->delim);
        r->spacing = 0;
        r->ch = 0;
        r->text_off = 0;
        r->text_len = 0;
        r->whole = whole;
        r->resolve = resolve == kOwnSpan.id ? whole : resolve;
        open_.push_back(static_cast<uint32_t>(r - out_.tokens.data()));
        break;
      }
      case TokenKind::Close: {
        const uint8_t delim = static_cast<uint8_t>(t->delim);
        r->delim = delim;
        r->spacing = 0;
        r->ch = 0;
        r->text_off = 0;
        r->text_len = 0;
        r->whole = 0;
        const size_t depth = open_.size();
        if (depth == 0 || (open_[depth - 1] & kOwnGroup) != 0 ||
            out_.tokens[open_[depth - 1]].delim != delim) {
          out_.well_formed = false;
        } else {
          open_.pop_back();
        }
        break;
      }
    }
  }
}

// Copies input tokens [begin, end), which the caller has cut to the input.
// The input's text goes into the output's in one piece at the first copy,
// and copied tokens point into it.
void Builder::copy_input(uint32_t begin, uint32_t end) {
  const TokenBuffer& in = *input_;
  if (input_text_ == kNone) {
    input_text_ = static_cast<uint32_t>(out_.text.size());
    out_.text.append(in.text.data(), in.text.size());
  }
  copy_tokens(in, begin, end, input_text_, true);
}

void Builder::copy(TokenRange r) {
  if (input_ == nullptr) return;
  const uint32_t size = input_->size();
  const uint32_t end = r.end < size ? r.end : size;
  if (r.begin < end) copy_input(r.begin, end);
}

void Builder::copy_tree(uint32_t index) {
  const TokenBuffer* const in = input_;
  if (in == nullptr || index >= in->size()) return;
  const Token* const t = in->tokens.data() + index;
  const TokenKind kind = t->kind;
  // Most copies are of one identifier or literal (a name, a field, a
  // format string), written without the loop once the input's text is in
  // the output's; a token that is itself a copy keeps its origin.
  if ((kind == TokenKind::Ident || kind == TokenKind::Literal) && t->origin == kNone &&
      input_text_ != kNone) {
    kx_token* const r = out_.tokens.extend(1);
    const uint32_t off = t->text_off;
    const uint32_t len = t->text_len;
    const uint32_t span = t->span.id;
    const uint32_t resolve = t->resolve.id;
    r->kind = static_cast<uint8_t>(kind);
    r->delim = 0;
    r->spacing = 0;
    r->ch = 0;
    r->text_off = input_text_ + off;
    r->text_len = len;
    r->span = span;
    r->whole = 0;
    r->origin = index;
    r->resolve = resolve == kOwnSpan.id ? span : resolve;
    if (len == 0 || static_cast<uint64_t>(off) + len > in->text.size()) out_.well_formed = false;
    return;
  }
  copy_input(index, kind == TokenKind::Open ? t->partner + 1 : index + 1);
}

// `::` at the call site, as punct writes it.
constexpr kx_token kPathSep[2] = {{KX_PUNCT, 0, 1, ':', 0, 0, 0, 0, UINT32_MAX, 0},
                                  {KX_PUNCT, 0, 0, ':', 0, 0, 0, 0, UINT32_MAX, 0}};

void Builder::copy_path(uint32_t first, uint32_t second) {
  copy_tree(first);
  memcpy(static_cast<void*>(out_.tokens.extend(2)), kPathSep, sizeof kPathSep);
  copy_tree(second);
}

void Builder::repeat(uint32_t begin, uint32_t end) {
  if (end > out_.tokens.size() || begin >= end) return;
  kx_token* const r = out_.tokens.extend(end - begin);  // may move the records
  memcpy(r, out_.tokens.data() + begin, (end - begin) * sizeof(kx_token));
}

void Builder::append(const TokenBuffer& seq) {
  append(seq, TokenRange{0, seq.size()});
}

void Builder::append(const TokenBuffer& seq, TokenRange r) {
  const uint32_t end = r.end < seq.size() ? r.end : seq.size();
  if (r.begin >= end) return;
  // The sequence's text comes along in one piece.
  const uint32_t text_base = static_cast<uint32_t>(out_.text.size());
  out_.text.append(seq.text.data(), seq.text.size());
  copy_tokens(seq, r.begin, end, text_base, false);
}

void Builder::append(const Builder& piece) {
  const Output& from = piece.out_;
  if (from.tokens.empty()) return;
  const uint32_t base = static_cast<uint32_t>(out_.tokens.size());
  const uint32_t text_base = static_cast<uint32_t>(out_.text.size());
  out_.text.append(from.text.data(), from.text.size());
  out_.tokens.append(from.tokens.data(), from.tokens.size());
  for (kx_token *r = out_.tokens.data() + base, *end = out_.tokens.end(); r != end; ++r) {
    if (r->kind == KX_IDENT || r->kind == KX_LITERAL) r->text_off += text_base;
  }
  if (!from.well_formed) out_.well_formed = false;
  // Copies of another buffer than this builder's input are checked when the
  // output is finished.
  if (piece.check_origins_ || piece.input_ != input_) check_origins_ = true;
  uint32_t own = 0;
  for (uint32_t e : piece.open_) {
    open_.push_back(((e & ~kOwnGroup) + base) | (e & kOwnGroup));
    if ((e & kOwnGroup) != 0) ++own;
  }
  while (own-- > 0) close();
}

// Whether output record `o` is an exact copy of the input token it names,
// so the host may hand back its own token tree instead of building a new
// one. For a group the whole subtree must be copied unchanged.
bool Builder::same_as_origin(uint32_t o) const {
  const kx_token& t = out_.tokens[o];
  const TokenBuffer& in = *input_;
  if (t.origin >= in.size()) return false;
  const Token& s = in.tokens[t.origin];
  if (t.kind != static_cast<uint8_t>(s.kind)) return false;
  if (t.kind == KX_CLOSE) return false;  // only ever reached through its Open
  const uint32_t n = t.kind == KX_OPEN ? s.partner - t.origin : 0;
  if (n >= out_.tokens.size() - o) return false;
  for (uint32_t k = 0; k <= n; ++k) {
    const kx_token& a = out_.tokens[o + k];
    const Token& b = in.tokens[t.origin + k];
    if (a.origin != t.origin + k || a.kind != static_cast<uint8_t>(b.kind) ||
        a.span != b.span.id) {
      return false;
    }
    switch (b.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal:
        if (Slice(out_.text.data() + a.text_off, a.text_len) != in.text_of(b)) return false;
        break;
      case TokenKind::Punct:
        if (a.ch != static_cast<uint8_t>(b.ch) ||
            a.spacing != (b.spacing == Spacing::Joint ? 1 : 0)) {
          return false;
        }
        break;
      case TokenKind::Open:
      case TokenKind::Close:
        if (a.delim != static_cast<uint8_t>(b.delim)) return false;
        break;
    }
  }
  return true;
}

// Keeps `origin` only on exact copies of whole input trees and the tokens
// inside them.
void Builder::check_origins() {
  uint32_t exact_until = 0;  // records below this index are inside an exact copy
  for (uint32_t i = 0; i < out_.tokens.size(); ++i) {
    kx_token& r = out_.tokens[i];
    if (r.origin == UINT32_MAX || i < exact_until) continue;
    if (input_ != nullptr && same_as_origin(i)) {
      if (r.kind == KX_OPEN) exact_until = i + (input_->tokens[r.origin].partner - r.origin) + 1;
    } else {
      r.origin = UINT32_MAX;
    }
  }
}

// Closes the groups still open, checks the balance and the sizes, and
// keeps only the exact origins.
void Builder::seal() {
  while (!open_.empty() && (open_.back() & kOwnGroup) != 0) close();
  if (!open_.empty()) out_.well_formed = false;
  if (out_.tokens.size() >= kNone || out_.text.size() >= kNone) out_.well_formed = false;
  if (check_origins_) check_origins();
  open_.clear();
  check_origins_ = false;
}

Own<Output> Builder::finish() {
  seal();
  Own<Output> result = make_own<Output>(kestrix::move(out_));
  out_ = Output(arena_);
  input_text_ = kNone;
  pool_at_ = kNone;
  return result;
}

TokenBuffer Builder::take() {
  seal();
  TokenBuffer result = to_buffer(out_);
  out_ = Output(arena_);
  input_text_ = kNone;
  pool_at_ = kNone;
  return result;
}

TokenBuffer to_buffer(const Output& out) {
  TokenBuffer buf;
  buf.text.assign(out.text.data(), out.text.size());
  buf.tokens.reserve(out.tokens.size());
  Vec<uint32_t> open;
  for (const kx_token& r : out.tokens) {
    Token t;
    t.kind = static_cast<TokenKind>(r.kind);
    t.delim = r.kind == KX_OPEN || r.kind == KX_CLOSE ? static_cast<Delim>(r.delim) : Delim::None;
    t.spacing = r.spacing != 0 ? Spacing::Joint : Spacing::Alone;
    t.ch = static_cast<char>(r.ch);
    t.text_off = r.text_off;
    t.text_len = r.text_len;
    t.span = SpanId{r.span};
    t.whole = SpanId{r.whole};
    t.origin = r.origin;
    t.resolve = SpanId{r.resolve};
    const uint32_t i = buf.size();
    if (t.kind == TokenKind::Open) open.push_back(i);
    if (t.kind == TokenKind::Close && !open.empty()) {
      Token& opener = buf.tokens[open.back()];
      open.pop_back();
      t.partner = static_cast<uint32_t>(&opener - buf.tokens.data());
      t.whole = opener.whole;
      opener.partner = i;
    }
    buf.tokens.push_back(t);
  }
  return buf;
}

}  // namespace kestrix
