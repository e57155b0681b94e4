// The token builder: writes the derive's output tokens straight as the C
// interface's records, in order, into the storage the host is handed.
// Emitted code reads close to the Rust it produces:
// `rust("impl ::core::fmt::Display for")` appends a template's tokens
// (lexed at compile time) at the call site or at one given span, and
// delimiters in a template may open in one call and close in a later one.
// Tokens copied from the input keep their spans and remember which input
// token they copy (`origin`), so the bridge can hand the compiler its own
// token back.
#pragma once

#include "kestrix.h"
#include "syntax/template.h"
#include "syntax/token.h"

namespace kestrix {

class Template;

// The records and text of one output, as kx_derive_error hands them to the
// host; kx_free_output frees them. `origin` is set only on exact copies of
// whole input trees (and on the tokens inside such a copy); `resolve` is
// the host's span handle.
struct Output {
  explicit Output(Arena* arena = nullptr) : tokens(arena), text(arena) {}

  ArenaVec<kx_token> tokens;
  ArenaVec<char> text;
  // False when a piece appended was not balanced or held a token the host
  // cannot build (an empty identifier, a character that is no punctuation).
  bool well_formed = true;
  // The arena the records may live in, when the output owns it.
  Own<Arena> arena;
};

class Builder {
 public:
  // `input` is the buffer that `copy` reads from; it may be null when
  // nothing is copied.
  // What the builder writes lives in the input's arena, if it has one.
  explicit Builder(const TokenBuffer* input = nullptr)
      : input_(input),
        arena_(input != nullptr ? input->arena : nullptr),
        out_(arena_),
        open_(arena_) {}

  // The pool of the generated templates (expand/templates.inc), which
  // their uses need.
  void use_pool(const TemplatePool* pool) { pool_ = pool; }

  // Makes room for about `tokens` more records and `text` more bytes, so a
  // caller that knows the output's size grows it once.
  void reserve(size_t tokens, size_t text);

  // The records written so far.
  const Output& out() const { return out_; }
  // Closes the groups still open and hands the records over.
  Own<Output> finish();
  // The same as a token buffer, for pieces built apart and appended later.
  TokenBuffer take();

  // Appends the tokens of a generated template (lexed before run time,
  // expand/templates.inc), all carrying `span`; its delimiters open and
  // close groups.
  void rust(const PooledTemplate& text, SpanId span = kCallSite);
  // The same with `words` written for the template's first `count`
  // identifiers and literals, as `ident` or `literal` would write them at
  // `span`; such a template has no delimiter whose partner is outside it.
  struct Word {
    Slice text;
    SpanId resolve;
  };
  void rust(const PooledTemplate& text, SpanId span, const Word* words, uint32_t count);
  // The same with the records in runs at their own spans, as if each run
  // were a template of its own: run k's records are those from the end of
  // run k - 1 (the template's start for the first) to record `end`, and
  // those after the last run stand at the call site. A group the
  // template both opens and closes takes the span of the run it closes
  // in, so it must open in a run at the same span.
  struct SpanRun {
    uint32_t end;
    SpanId span;
  };
  void rust(const PooledTemplate& text, const SpanRun* runs, uint32_t count);
  // The same for a template lexed on its own.
  void rust(const TemplateView& text, SpanId span = kCallSite);
  // The same for a template lexed where it is written: syntax/template_lex.h.
  void rust(const Template& text, SpanId span = kCallSite);

  // `resolve` as in Token: an input span for a name that must resolve as
  // that input token does.
  void ident(Slice text, SpanId span = kCallSite, SpanId resolve = kCallSite);
  void punct(char c, Spacing spacing = Spacing::Alone, SpanId span = kCallSite);
  // `resolve` as in Token: kOwnSpan for a literal that stands in for one
  // of the input's, so the compiler reads it at exactly that span.
  void literal(Slice text, SpanId span = kCallSite,
               SpanId resolve = kCallSite);
  void string_literal(Slice value, SpanId span = kCallSite);
  void integer(uint32_t value, SpanId span = kCallSite);
  // Opens a group whose delimiters and whole span are `span`; `resolve`
  // as in Token (kOwnSpan for an input group rebuilt with new contents).
  void open(Delim d, SpanId span = kCallSite, SpanId resolve = kCallSite);
  void close();

  // Copies input tokens (whole token trees) with their spans.
  void copy(TokenRange r);
  void copy_tree(uint32_t index);
  // Copies input trees `first` and `second` joined by `::` at the call
  // site (a path of two names, such as `Enum::Variant`).
  void copy_path(uint32_t first, uint32_t second);
  // Writes records [begin, end) of the output again, as a second copy of
  // the same input tokens: they must be whole token trees (as a `copy`
  // writes them), so the open groups are unchanged.
  void repeat(uint32_t begin, uint32_t end);
  // Appends a token sequence built elsewhere, keeping spans; its tokens
  // keep `origin` where they are exact copies of this builder's input.
  void append(const TokenBuffer& seq);
  void append(const TokenBuffer& seq, TokenRange r);
  // Appends what another builder wrote so far, as if it had been written
  // here (groups it left open are closed after it); `piece` is unchanged.
  void append(const Builder& piece);

  KX_INLINE bool empty() const { return out_.tokens.empty(); }
  // The number of records written so far.
  KX_INLINE uint32_t size() const { return static_cast<uint32_t>(out_.tokens.size()); }

 private:
  void text_token(uint8_t kind, Slice text, SpanId span, SpanId resolve);
  void link_groups(const unsigned char* fix, uint32_t at);
  void link(const unsigned char* fix, uint32_t at);
  // Puts the templates' pool into the output's text, with the first
  // template used; false (and the output marked malformed) without one.
  bool place_pool();
  uint32_t pop_group();
  uint32_t pop_own_group();
  void seal();
  void copy_tokens(const TokenBuffer& from, uint32_t begin, uint32_t end, uint32_t text_base,
                   bool input);
  void copy_input(uint32_t begin, uint32_t end);
  bool same_as_origin(uint32_t o) const;
  void check_origins();

  const TokenBuffer* input_;
  Arena* arena_;
  Output out_;
  // The records of the groups still open, innermost last; those the
  // builder opened itself carry a mark.
  ArenaVec<uint32_t> open_;
  // Where the input's text stands in the output's, once a copy put it there.
  uint32_t input_text_ = kNone;
  // The generated templates' pool, and where it stands in the output's
  // text once a template put it there.
  const TemplatePool* pool_ = nullptr;
  uint32_t pool_at_ = kNone;
  // Set when an appended piece brought origins, which `finish` then checks.
  bool check_origins_ = false;
};

// The records of an output read back as a token buffer (groups linked,
// `resolve` the host's handle), for the tests and tools that inspect it.
TokenBuffer to_buffer(const Output& out);

}  // namespace kestrix
