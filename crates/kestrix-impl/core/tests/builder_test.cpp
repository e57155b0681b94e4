// The builder writes the C interface's records: templates, balance and
// token validity, exact origins, pieces appended; and the arena and the
// array that can live in it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "syntax/builder.h"
#include "syntax/printer.h"
#include "syntax/template_lex.h"
#include "test_util.h"

namespace kestrix {
namespace {

std::string text_of(const Output& out) { return std::string(canonical_text(to_buffer(out))); }

// The canonical text of Rust source.
std::string canonical(const char* source) {
  return std::string(canonical_text(test::lex_or_fail(source).tokens));
}

// Every text token's bytes lie inside the output's text.
void expect_text_in_bounds(const Output& out) {
  for (const kx_token& r : out.tokens) {
    if (r.kind != KX_IDENT && r.kind != KX_LITERAL) continue;
    EXPECT_GT(r.text_len, 0u);
    EXPECT_LE(uint64_t{r.text_off} + r.text_len, out.text.size());
  }
}

// An output written in one piece holds the records of the same output
// written apart, field for field but for where a record's text stands in
// the output's text, and the same text.
void expect_same_records(const Output& got, const Output& want) {
  ASSERT_TRUE(got.well_formed);
  expect_text_in_bounds(got);
  EXPECT_EQ(text_of(got), text_of(want));
  ASSERT_EQ(got.tokens.size(), want.tokens.size());
  for (uint32_t i = 0; i < want.tokens.size(); ++i) {
    kx_token a = got.tokens[i];
    kx_token b = want.tokens[i];
    a.text_off = b.text_off = 0;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
  }
}

TEST(Builder, TemplatesWriteRecordsAtTheirSpanAndGroupsSpanCalls) {
  Builder b;
  b.rust("impl<'a> ::core::fmt::Display for X<'a> {", SpanId{5});
  b.rust("fn f(&self) -> u8 { 1 }");
  b.ident("y", SpanId{6});
  b.rust("} \"s\"", SpanId{7});  // closes the group the first call opened
  b.rust("]");                    // nothing open: no record
  Own<Output> out = b.finish();
  ASSERT_TRUE(out->well_formed);
  EXPECT_EQ(text_of(*out),
            canonical("impl<'a> ::core::fmt::Display for X<'a> { fn f(&self) -> u8 { 1 } y } \"s\""));
  expect_text_in_bounds(*out);
  const ArenaVec<kx_token>& t = out->tokens;
  // `'a`: a joint quote, then the identifier.
  EXPECT_EQ(t[2].kind, KX_PUNCT);
  EXPECT_EQ(t[2].ch, '\'');
  EXPECT_EQ(t[2].spacing, 1);
  // `::`: joint, then alone.
  EXPECT_EQ(t[5].ch, ':');
  EXPECT_EQ(t[5].spacing, 1);
  EXPECT_EQ(t[6].spacing, 0);
  for (uint32_t i = 0; i < 17; ++i) EXPECT_EQ(t[i].span, 5u) << i;
  // The outer brace: opened at span 5, its close takes the open's span and
  // delimiter although a later call at span 7 wrote it.
  uint32_t open = 0;
  while (t[open].kind != KX_OPEN || t[open].delim != KX_BRACE) ++open;
  EXPECT_EQ(t[open].whole, 5u);
  const kx_token& close = t[t.size() - 2];
  EXPECT_EQ(close.kind, KX_CLOSE);
  EXPECT_EQ(close.delim, KX_BRACE);
  EXPECT_EQ(close.span, 5u);
  EXPECT_EQ(t[t.size() - 1].span, 7u);
  for (const kx_token& r : t) {
    EXPECT_EQ(r.origin, UINT32_MAX);
    if (r.kind != KX_CLOSE) {
      EXPECT_EQ(r.resolve, 0u);
    }
  }
}

// Closes that find no group open make no record, in the middle of a
// template as at its end; the records after them keep their place.
TEST(Builder, StrayClosesInsideATemplateMakeNoRecord) {
  Builder b;
  b.rust("(x", SpanId{2});
  b.rust(") ] y ) z [", SpanId{3});
  Own<Output> out = b.finish();
  ASSERT_TRUE(out->well_formed);
  EXPECT_EQ(text_of(*out), canonical("(x) y z []"));
  expect_text_in_bounds(*out);
  const ArenaVec<kx_token>& t = out->tokens;
  ASSERT_EQ(t.size(), 7u);
  EXPECT_EQ(t[2].kind, KX_CLOSE);
  EXPECT_EQ(t[2].delim, KX_PAREN);
  EXPECT_EQ(t[2].span, 2u);  // its group's span
  EXPECT_EQ(t[3].span, 3u);
  EXPECT_EQ(t[4].span, 3u);
  EXPECT_EQ(t[5].kind, KX_OPEN);
  EXPECT_EQ(t[5].whole, 3u);
  EXPECT_EQ(t[6].delim, KX_BRACKET);  // closed by finish
  EXPECT_EQ(t[6].span, 3u);
}

// A group opened and closed by different templates at the call site: the
// records keep no trace of the tables' marks, and each close takes its
// own group's delimiter.
TEST(Builder, GroupsAcrossTemplatesAtTheCallSite) {
  Builder b;
  b.rust("match x {");
  b.rust("a => f(");
  b.rust("), }");
  Own<Output> out = b.finish();
  ASSERT_TRUE(out->well_formed);
  EXPECT_EQ(text_of(*out), canonical("match x { a => f(), }"));
  for (const kx_token& r : out->tokens) {
    EXPECT_EQ(r.span, 0u);
    EXPECT_EQ(r.whole, 0u);
  }
  EXPECT_EQ(out->tokens[out->tokens.size() - 1].delim, KX_BRACE);
  EXPECT_EQ(out->tokens[out->tokens.size() - 4].delim, KX_PAREN);
}

}  // namespace
}  // namespace kestrix

#include "expand/templates.inc"

namespace kestrix {
namespace {

// The emitter's templates are lexed ahead of time by scripts/gen-templates:
// each generated table must be what the core's own lexer makes of its
// text, and must be the one that KX_RUST finds by that text.
#define KX_TEMPLATE_SOURCE(index, source) \
  {index, KX_RUST(source), Template::at_run_time(source), source},
struct GeneratedTemplate {
  uint32_t index;
  PooledTemplate table;
  Template lexed;
  const char* source;
};
const GeneratedTemplate kGenerated[] = {
#include "expand/templates.inc"
};
#undef KX_TEMPLATE_SOURCE

TEST(Builder, GeneratedTemplatesAreWhatTheLexerMakes) {
  ASSERT_GT(sizeof kGenerated / sizeof kGenerated[0], 50u);
  std::map<std::string, uint32_t> first_place;
  for (const GeneratedTemplate& g : kGenerated) {
    SCOPED_TRACE(g.source);
    const PooledTemplate& listed = kTemplates[g.index];
    EXPECT_TRUE(listed.fixups == g.table.fixups && listed.text_len == g.table.text_len &&
                listed.count == g.table.count && listed.records == g.table.records);
    const TemplateView want = g.lexed.view();
    // The text, then the fixups that follow it.
    const unsigned char* fix = template_fixups(want);
    const size_t with_fixups =
        want.text_len + kFixAt + fix[kFixTexts] + fix[kFixOpens] + fix[kFixUnmatched];
    ASSERT_EQ(g.table.text_len, want.text_len);
    ASSERT_GE(g.table.fixups, want.text_len);
    const uint32_t at = g.table.fixups - want.text_len;
    ASSERT_LE(at + with_fixups, kTemplatePool.len);
    ASSERT_EQ(std::string(kTemplatePool.text + at, with_fixups),
              std::string(want.text, with_fixups));
    ASSERT_EQ(g.table.count, want.count);
    for (uint32_t k = 0; k < want.count; ++k) {
      kx_token a;
      memcpy(&a, kTemplatePool.records + g.table.records + k * sizeof(kx_token), sizeof a);
      const kx_token& b = want.records[k];
      const bool text = b.kind == KX_IDENT || b.kind == KX_LITERAL;
      // A generated table's text offsets count from the start of the pool,
      // and a word points at its first place there, wherever that is: the
      // same bytes, at the one offset every use of the word has.
      bool same_text = a.text_off == b.text_off;
      if (text) {
        const std::string word(want.text + b.text_off, b.text_len);
        same_text = a.text_off <= b.text_off + at &&
                    a.text_off + size_t{a.text_len} <= kTemplatePool.len &&
                    std::string(kTemplatePool.text + a.text_off, a.text_len) == word;
        const auto placed = first_place.emplace(word, a.text_off);
        EXPECT_EQ(placed.first->second, a.text_off) << "word " << word;
      }
      EXPECT_TRUE(a.kind == b.kind && a.delim == b.delim && a.spacing == b.spacing &&
                  a.ch == b.ch && same_text && a.text_len == b.text_len &&
                  a.span == b.span && a.whole == b.whole && a.origin == b.origin &&
                  a.resolve == b.resolve)
          << "record " << k;
    }
  }
  // The tables' records follow one another without a gap.
  const GeneratedTemplate& last = kGenerated[sizeof kGenerated / sizeof kGenerated[0] - 1];
  EXPECT_EQ(sizeof kTemplateRecords - 1, last.table.records + last.table.count * sizeof(kx_token));
}

// Generated templates write their text from the pool, which the first of
// them puts into the output, wherever that stands; without the pool the
// output is not well formed.
TEST(Builder, GeneratedTemplatesWriteFromThePool) {
  for (bool ident_first : {false, true}) {
    SCOPED_TRACE(ident_first);
    Builder pooled;
    pooled.use_pool(&kTemplatePool);
    Builder lexed;
    for (Builder* b : {&pooled, &lexed}) {
      if (ident_first) b->ident("first");
    }
    for (const GeneratedTemplate& g : kGenerated) {
      pooled.rust(g.table, SpanId{4});
      lexed.rust(g.lexed, SpanId{4});
    }
    Own<Output> a = pooled.finish();
    Own<Output> b = lexed.finish();
    EXPECT_TRUE(a->well_formed);
    expect_text_in_bounds(*a);
    EXPECT_EQ(text_of(*a), text_of(*b));
  }
  Builder without;
  without.rust(kGenerated[0].table);
  EXPECT_FALSE(without.finish()->well_formed);
}

// Words written into a generated template's identifiers make the records
// that writing the identifiers one by one makes; more words than the
// template has identifiers, an empty word, or a template with a group it
// leaves open, mark the output.
TEST(Builder, WordsWrittenIntoATemplate) {
  const Builder::Word words[] = {{"width", kCallSite}, {"w", SpanId{9}}};
  Builder pooled;
  pooled.use_pool(&kTemplatePool);
  pooled.rust(KX_RUST(", name = (*local).as_display()"), SpanId{4}, words, 2);
  Builder apart;
  apart.punct(',', Spacing::Alone, SpanId{4});
  apart.ident("width", SpanId{4});
  apart.rust("= (*", SpanId{4});
  apart.ident("w", SpanId{4}, SpanId{9});
  apart.rust(").as_display()", SpanId{4});
  expect_same_records(*pooled.finish(), *apart.finish());
  Builder empty;
  empty.use_pool(&kTemplatePool);
  const Builder::Word none = {"", kCallSite};
  empty.rust(KX_RUST("name = local"), kCallSite, &none, 1);
  EXPECT_FALSE(empty.finish()->well_formed);
  Builder too_many;
  too_many.use_pool(&kTemplatePool);
  const Builder::Word three[] = {{"a", kCallSite}, {"b", kCallSite}, {"c", kCallSite}};
  too_many.rust(KX_RUST("name = local"), kCallSite, three, 3);
  EXPECT_FALSE(too_many.finish()->well_formed);
  Builder open_group;
  open_group.use_pool(&kTemplatePool);
  open_group.rust(KX_RUST("::core::write!(__formatter,"), kCallSite, words, 1);
  open_group.close();
  EXPECT_FALSE(open_group.finish()->well_formed);
}

// A template written in runs at their own spans makes the records that
// writing each run as a template of its own makes: groups it opens and
// closes in one run, a close of a group opened before it, a group it
// leaves open for a later close, records after the last run (at the call
// site) and a last run that ends past the template.
TEST(Builder, TemplateInRunsAtTheirSpans) {
  struct Piece {
    const char* text;
    SpanId span;
  };
  struct Case {
    const char* name;
    PooledTemplate fused;
    Builder::SpanRun runs[3];
    uint32_t count;
    Piece pieces[3];
  };
  const SpanId S4{4}, S7{7};
  const Case cases[] = {
      {"path at two spans, then the call site",
       KX_RUST("std::error::Error for"),
       {{6, S4}, {7, S7}},
       2,
       {{"std::error::", S4}, {"Error", S7}, {"for", kCallSite}}},
      {"a close of the open brace, a call at another span",
       KX_RUST(": source, .. } => ::core::option::Option::Some((*source).as_dyn_error()),"),
       {{25, kCallSite}, {29, S7}},
       2,
       {{": source, .. } => ::core::option::Option::Some((*source)", kCallSite},
        {".as_dyn_error()", S7},
        {"),", kCallSite}}},
      {"a group left open, in a run past the end",
       KX_RUST("::core::write!(__formatter,"),
       {{7, kCallSite}, {99, S4}},
       2,
       {{"::core::write!", kCallSite}, {"(__formatter,", S4}, {nullptr, kCallSite}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder fused;
    fused.use_pool(&kTemplatePool);
    Builder apart;
    for (Builder* b : {&fused, &apart}) b->open(Delim::Brace, SpanId{3});
    fused.rust(c.fused, c.runs, c.count);
    for (const Piece& p : c.pieces)
      if (p.text != nullptr) apart.rust(Template::at_run_time(p.text), p.span);
    for (Builder* b : {&fused, &apart}) {
      b->ident("after");
      b->close();
      b->close();
    }
    expect_same_records(*fused.finish(), *apart.finish());
  }
}

TEST(Builder, LiteralsIntegersAndResolve) {
  Builder b;
  b.integer(0);
  b.integer(4294967295u, SpanId{3});
  b.string_literal("a \"q\"", SpanId{4});
  b.literal("'c'", SpanId{8}, kOwnSpan);
  b.open(Delim::Bracket, SpanId{9}, kOwnSpan);
  b.open(Delim::Paren, SpanId{10}, SpanId{2});
  Own<Output> out = b.finish();  // closes both groups
  ASSERT_TRUE(out->well_formed);
  EXPECT_EQ(text_of(*out), canonical("0 4294967295 \"a \\\"q\\\"\" 'c' [()]"));
  const ArenaVec<kx_token>& t = out->tokens;
  EXPECT_EQ(t[1].span, 3u);
  EXPECT_EQ(t[1].resolve, 0u);
  EXPECT_EQ(t[3].resolve, 8u);  // its own span
  EXPECT_EQ(t[4].resolve, 9u);
  EXPECT_EQ(t[5].resolve, 2u);
  EXPECT_EQ(t[6].kind, KX_CLOSE);
  EXPECT_EQ(t[6].delim, KX_PAREN);
  EXPECT_EQ(t[7].delim, KX_BRACKET);
  EXPECT_EQ(t[7].span, 9u);
}

// A piece built elsewhere, as a token buffer: `( x`, `x )`, and so on.
TokenBuffer piece(const char* shape) {
  TokenBuffer buf;
  std::vector<uint32_t> open;
  for (const char* c = shape; *c != '\0'; ++c) {
    if (*c == '(') open.push_back(buf.push_open(Delim::Paren, kCallSite, kCallSite));
    if (*c == ')') {
      if (open.empty()) {
        Token t;
        t.kind = TokenKind::Close;
        t.delim = Delim::Paren;
        buf.tokens.push_back(t);
      } else {
        buf.push_close(open.back(), kCallSite);
        open.pop_back();
      }
    }
    if (*c == 'x') buf.push_ident("x", kCallSite);
  }
  return buf;
}

TEST(Builder, OutputThatTheHostCannotBuildIsMarked) {
  struct Case {
    const char* what;
    void (*build)(Builder&);
    bool well_formed;
  };
  const Case cases[] = {
      {"balanced pieces", [](Builder& b) {
         b.rust("(");
         b.append(piece("(x)x"));
         b.rust(")");
       }, true},
      {"a group left open is closed", [](Builder& b) { b.rust("{ ["); }, true},
      {"empty identifier", [](Builder& b) { b.ident(""); }, false},
      {"empty literal", [](Builder& b) { b.literal(""); }, false},
      {"not a punctuation character", [](Builder& b) { b.punct('a'); }, false},
      {"nul punctuation", [](Builder& b) { b.punct('\0'); }, false},
      {"piece closes a group it did not open", [](Builder& b) {
         b.rust("(");
         b.append(piece("x)"));
       }, false},
      {"piece leaves a group open", [](Builder& b) { b.append(piece("(x")); }, false},
      {"own close inside a piece's open group", [](Builder& b) {
         b.rust("[");
         b.append(piece("(x"));
         b.close();
       }, false},
      {"piece with a mismatched close", [](Builder& b) {
         TokenBuffer p = piece("(x)");
         p.tokens[2].delim = Delim::Brace;
         b.append(p);
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Builder b;
    c.build(b);
    Own<Output> out = b.finish();
    EXPECT_EQ(out->well_formed, c.well_formed);
    // The same through a builder the first was appended to.
    Builder whole;
    Builder part;
    c.build(part);
    whole.append(part);
    EXPECT_EQ(whole.finish()->well_formed, c.well_formed);
  }
}

// Origins stay only on exact copies of whole input trees, and on the
// tokens inside such a copy.
TEST(Builder, OriginsStayOnlyOnExactCopies) {
  // a ( b c ) d, read as the C interface reads the host's tokens: each
  // stands at its own span.
  TokenBuffer in = test::lex_or_fail("a (b c) d").tokens;
  for (Token& t : in.tokens) t.resolve = kOwnSpan;
  ASSERT_EQ(in.size(), 6u);
  const uint32_t none = UINT32_MAX;
  struct Case {
    const char* what;
    void (*edit)(TokenBuffer&);  // applied to a copy of the input's tokens
    std::vector<uint32_t> origins;
  };
  const Case cases[] = {
      {"unchanged", [](TokenBuffer&) {}, {0, 1, 2, 3, 4, 5}},
      {"inner text changed", [](TokenBuffer& p) {
         p.tokens[2].text_off = p.tokens[3].text_off;  // b reads as c
       }, {0, none, none, 3, none, 5}},
      {"inner span changed", [](TokenBuffer& p) { p.tokens[3].span = SpanId{999}; },
       {0, none, 2, none, none, 5}},
      {"origin past the input", [](TokenBuffer& p) { p.tokens[5].origin = 77; },
       {0, 1, 2, 3, 4, none}},
      {"origin of another token", [](TokenBuffer& p) { p.tokens[0].origin = 5; },
       {none, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Builder copier(&in);
    copier.copy(TokenRange{0, in.size()});
    TokenBuffer p = copier.take();
    c.edit(p);
    Builder b(&in);
    b.rust("fn");
    b.append(p);
    Own<Output> out = b.finish();
    ASSERT_TRUE(out->well_formed);
    ASSERT_EQ(out->tokens.size(), 7u);
    EXPECT_EQ(out->tokens[0].origin, none);
    std::vector<uint32_t> got;
    for (uint32_t i = 1; i < 7; ++i) got.push_back(out->tokens[i].origin);
    EXPECT_EQ(got, c.origins);
  }
  // A direct copy names the input tokens, and copied tokens stand at their
  // own spans; a copy of a part of a group is exact token by token.
  Builder b(&in);
  b.copy(TokenRange{2, 4});
  b.copy_tree(1);
  Own<Output> out = b.finish();
  ASSERT_EQ(out->tokens.size(), 6u);
  const uint32_t want[] = {2, 3, 1, 2, 3, 4};
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(out->tokens[i].origin, want[i]) << i;
    const Token& s = in[want[i]];
    EXPECT_EQ(out->tokens[i].span, s.span.id) << i;
    EXPECT_EQ(out->tokens[i].resolve, s.kind == TokenKind::Open ? s.whole.id : s.span.id) << i;
  }
}

// A repeat writes records equal to those of copying the same input again,
// the groups among them included; a range outside the records writes
// nothing.
// A path of two copies writes the records that copying each around a
// `::` writes, whether both are single words (the fast path), the first
// copy of all (the input's text not yet in the output), groups, or past
// the input's end.
TEST(Builder, CopyPathIsCopyingAroundAPathSeparator) {
  TokenBuffer in = test::lex_or_fail("a (b c) \"d\" e").tokens;
  for (Token& t : in.tokens) t.resolve = kOwnSpan;
  const uint32_t cases[][2] = {{0, 5}, {5, 6}, {1, 0}, {0, 1}, {6, 99}, {99, 0}};
  for (bool text_placed : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << text_placed << " " << c[0] << " " << c[1]);
      Builder joined(&in);
      Builder apart(&in);
      for (Builder* b : {&joined, &apart}) {
        if (text_placed) b->copy_tree(6);
      }
      joined.copy_path(c[0], c[1]);
      apart.copy_tree(c[0]);
      apart.punct(':', Spacing::Joint);
      apart.punct(':');
      apart.copy_tree(c[1]);
      Own<Output> want = apart.finish();
      Own<Output> got = joined.finish();
      EXPECT_EQ(got->well_formed, want->well_formed);
      EXPECT_EQ(text_of(*got), text_of(*want));
      ASSERT_EQ(got->tokens.size(), want->tokens.size());
      for (uint32_t i = 0; i < want->tokens.size(); ++i) {
        EXPECT_EQ(std::memcmp(&got->tokens[i], &want->tokens[i], sizeof(kx_token)), 0) << i;
      }
    }
  }
}

TEST(Builder, RepeatIsCopyingAgain) {
  TokenBuffer in = test::lex_or_fail("a (b c) d").tokens;
  for (Token& t : in.tokens) t.resolve = kOwnSpan;
  Builder copied(&in);
  Builder repeated(&in);
  for (Builder* b : {&copied, &repeated}) {
    b->rust("x");
    b->copy(TokenRange{0, 5});
    b->rust("y");
  }
  copied.copy(TokenRange{0, 5});
  repeated.repeat(1, repeated.size() - 1);
  repeated.repeat(3, 99);
  repeated.repeat(4, 4);
  Own<Output> want = copied.finish();
  Own<Output> got = repeated.finish();
  ASSERT_TRUE(got->well_formed);
  EXPECT_EQ(text_of(*got), text_of(*want));
  ASSERT_EQ(got->tokens.size(), want->tokens.size());
  for (uint32_t i = 0; i < want->tokens.size(); ++i) {
    EXPECT_EQ(std::memcmp(&got->tokens[i], &want->tokens[i], sizeof(kx_token)), 0) << i;
  }
}

// Appending a builder is appending what its `take` would give.
TEST(Builder, AppendingABuilderEqualsAppendingItsTokens) {
  LexedSource lexed = test::lex_or_fail("struct S<T> { f: Vec<T> }");
  const TokenBuffer& in = lexed.tokens;
  auto fill = [&](Builder& p) {
    p.rust("impl<", SpanId{3});
    p.copy(TokenRange{2, 5});
    p.rust("> X for {");  // left open: closed after the piece
    p.copy_tree(5);
    p.string_literal("m");
  };
  Builder a(&in), b(&in), pa(&in), pb(&in);
  a.ident("first");
  b.ident("first");
  fill(pa);
  fill(pb);
  a.append(pa);
  a.append(pa);  // the piece is left as it was
  TokenBuffer taken = pb.take();
  b.append(taken);
  b.append(taken);
  Own<Output> x = a.finish(), y = b.finish();
  ASSERT_TRUE(x->well_formed);
  ASSERT_TRUE(y->well_formed);
  EXPECT_EQ(text_of(*x), text_of(*y));
  ASSERT_EQ(x->tokens.size(), y->tokens.size());
  for (uint32_t i = 0; i < x->tokens.size(); ++i) {
    const kx_token& r = x->tokens[i];
    const kx_token& s = y->tokens[i];
    EXPECT_EQ(r.kind, s.kind) << i;
    EXPECT_EQ(r.delim, s.delim) << i;
    EXPECT_EQ(r.spacing, s.spacing) << i;
    EXPECT_EQ(r.span, s.span) << i;
    EXPECT_EQ(r.whole, s.whole) << i;
    EXPECT_EQ(r.origin, s.origin) << i;
    EXPECT_EQ(r.resolve, s.resolve) << i;
  }
  expect_text_in_bounds(*x);
}

TEST(Arena, ArraysGrowInItAndKeepTheirElements) {
  for (bool use_arena : {false, true}) {
    SCOPED_TRACE(use_arena);
    Arena arena(256);
    Arena* a = use_arena ? &arena : nullptr;
    ArenaVec<uint32_t> v(a), w(a);
    for (uint32_t i = 0; i < 10000; ++i) {
      v.push_back(i);
      if (i % 3 == 0) w.push_back(i * 7);  // interleaved: neither is always the latest
    }
    const char bytes[] = "abc";
    ArenaVec<char> t(a);
    for (int i = 0; i < 1000; ++i) t.append(bytes, 3);
    ASSERT_EQ(v.size(), 10000u);
    ASSERT_EQ(w.size(), 3334u);
    ASSERT_EQ(t.size(), 3000u);
    for (uint32_t i = 0; i < 10000; ++i) ASSERT_EQ(v[i], i);
    for (uint32_t i = 0; i < w.size(); ++i) ASSERT_EQ(w[i], 21 * i);
    EXPECT_EQ(std::string(t.data() + 2997, 3), "abc");
    ArenaVec<uint32_t> moved(kestrix::move(v));
    EXPECT_EQ(moved[9999], 9999u);
    EXPECT_TRUE(v.empty());
    // Chunks double, so growth takes a few of them, not one per step.
    if (use_arena) {
      EXPECT_LE(arena.chunks(), 12u);
    }
  }
  // The latest allocation grows in place while the chunk has room.
  Arena arena(4096);
  ArenaVec<uint64_t> v(&arena);
  v.reserve(8);
  const uint64_t* first = v.data();
  v.reserve(400);
  EXPECT_EQ(v.data(), first);
  EXPECT_EQ(arena.chunks(), 1u);
}

}  // namespace
}  // namespace kestrix
