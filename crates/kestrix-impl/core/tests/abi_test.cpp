// The C interface: record checking, the nesting limit, the compile-error
// form, and the records it hands back (balanced groups, exact origins,
// only the host's own span handles).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "host_records.h"
#include "kestrix.h"
#include "lib.h"
#include "syntax/diagnostic.h"
#include "syntax/printer.h"
#include "syntax/readable.h"
#include "test_util.h"

// A failing allocator for the out-of-memory test: while armed, the
// allocation `countdown` steps ahead throws, and with `rest` so does every
// one after it. Unarmed (countdown < 0) it is malloc.
namespace {
struct FailingAllocator {
  long countdown = -1;
  bool rest = false;
  bool failed = false;
};
FailingAllocator g_alloc;
// Out of line, so that the compiler does not pair a `new` it inlined with
// this `free`.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t n) {
  if (g_alloc.countdown == 0) {
    if (!g_alloc.rest) g_alloc.countdown = -1;
    g_alloc.failed = true;
    throw std::bad_alloc();
  }
  if (g_alloc.countdown > 0) --g_alloc.countdown;
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }

namespace kestrix {
namespace {

struct Records {
  std::vector<kx_token> tokens;
  std::string text;
};

Records to_records(const TokenBuffer& buf) {
  return Records{records_of(buf), buf.text};
}

// Fills with junk every field of the records that their kind does not use:
// the text of punctuation and groups, the delimiter of all but groups, the
// spacing and character of all but punctuation, the whole span of all but
// an Open, and every record's origin and resolve.
void fill_unused_fields(std::vector<kx_token>& records) {
  for (kx_token& t : records) {
    t.origin = 0x5a5a5a5a;
    t.resolve = 0xa5a5a5a5;
    if (t.kind != KX_OPEN) t.whole = 0x77777777;
    if (t.kind != KX_IDENT && t.kind != KX_LITERAL) {
      t.text_off = 0x12345678;
      t.text_len = 0x9abcdef0;
    }
    if (t.kind != KX_PUNCT) {
      t.spacing = 0xee;
      t.ch = 'a';
    }
    if (t.kind != KX_OPEN && t.kind != KX_CLOSE) t.delim = 0xdd;
  }
}

// Reads output records back into a buffer, linking groups; fails the test
// on unbalanced output.
TokenBuffer from_output(const kx_output& out) {
  TokenBuffer buf;
  buf.text.assign(out.text, out.text_len);
  std::vector<uint32_t> open;
  for (size_t i = 0; i < out.len; ++i) {
    const kx_token& k = out.tokens[i];
    Token t;
    t.kind = static_cast<TokenKind>(k.kind);
    t.delim = static_cast<Delim>(k.delim);
    t.spacing = k.spacing ? Spacing::Joint : Spacing::Alone;
    t.ch = static_cast<char>(k.ch);
    t.text_off = k.text_off;
    t.text_len = k.text_len;
    t.span = SpanId{k.span};
    t.whole = SpanId{k.whole};
    t.origin = k.origin == UINT32_MAX ? kNone : k.origin;
    t.resolve = SpanId{k.resolve};  // the host's handle, as the record has it
    if (t.kind == TokenKind::Open) open.push_back(static_cast<uint32_t>(i));
    if (t.kind == TokenKind::Close) {
      if (open.empty()) {
        ADD_FAILURE() << "close without open at " << i;
        return buf;
      }
      t.partner = open.back();
      t.whole = buf.tokens[open.back()].whole;
      buf.tokens[open.back()].partner = static_cast<uint32_t>(i);
      open.pop_back();
    }
    buf.tokens.push_back(t);
  }
  EXPECT_TRUE(open.empty()) << "unclosed group in output";
  return buf;
}

// Runs the C entry on records and returns the output as a buffer.
TokenBuffer call(const Records& r, uint32_t host = KX_HOST_PROVIDE) {
  kx_output out;
  EXPECT_EQ(kx_derive_error(r.tokens.data(), r.tokens.size(), r.text.data(),
                            r.text.size(), host, &out),
            0);
  TokenBuffer buf = from_output(out);
  kx_free_output(&out);
  return buf;
}

std::string error_message(const TokenBuffer& out) {
  Error e;
  return read_compile_error(out, &e) ? e.message : "<no compile error>";
}

constexpr const char* kMalformed = "internal error in kestrix: malformed token input";

TEST(CompileError, PathAtStartBracesAndLiteralAtEnd) {
  TokenBuffer out = compile_error(Error{"bad \"x\" here", SpanId{7}, SpanId{9}});
  EXPECT_EQ(readable_text(out), R"(::core::compile_error! { "bad \"x\" here" })");
  ASSERT_EQ(out.size(), 10u);
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(out[i].span, 7u) << i;
  // `::` is one joint pair, as the compiler expects a path separator.
  EXPECT_EQ(out[0].spacing, Spacing::Joint);
  EXPECT_EQ(out[1].spacing, Spacing::Alone);
  EXPECT_EQ(out[3].spacing, Spacing::Joint);
  EXPECT_EQ(out[7].kind, TokenKind::Open);
  EXPECT_EQ(out[7].delim, Delim::Brace);
  EXPECT_EQ(out[7].span, 9u);
  EXPECT_EQ(out[7].whole, 9u);
  EXPECT_EQ(out[8].span, 9u);
  EXPECT_EQ(out[9].span, 9u);
  Error back;
  ASSERT_TRUE(read_compile_error(out, &back));
  EXPECT_EQ(back.message, "bad \"x\" here");
  EXPECT_EQ(back.start, 7u);
  EXPECT_EQ(back.end, 9u);
}

TEST(DeriveError, ParserAndModelErrorsComeBackAsOneCompileError) {
  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {"union U { a: u8 }", "union as errors are not supported"},
      {"#[error(\"a\")] #[error(\"b\")] struct S;",
       "only one #[error(...)] attribute is allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    LexedSource lexed = test::lex_or_fail(c.source);
    TokenBuffer out = call(to_records(lexed.tokens));
    EXPECT_EQ(error_message(out), c.message);
    EXPECT_EQ(canonical_text(out), canonical_text(derive_error(lexed.tokens)));
  }
}

TEST(Abi, NullOutputIsRefusedAndEmptyInputIsNotMalformed) {
  EXPECT_LT(kx_derive_error(nullptr, 0, nullptr, 0, 0, nullptr), 0);
  kx_output out;
  ASSERT_EQ(kx_derive_error(nullptr, 0, nullptr, 0, 0, &out), 0);
  TokenBuffer buf = from_output(out);
  kx_free_output(&out);
  EXPECT_EQ(out.len, 0u);
  EXPECT_EQ(out.internal, nullptr);
  kx_free_output(&out);  // freeing twice is harmless
  kx_free_output(nullptr);
  std::string msg = error_message(buf);
  EXPECT_NE(msg, "<no compile error>");
  EXPECT_NE(msg, kMalformed);
}

TEST(Abi, MalformedRecordsBecomeOneInternalError) {
  // A valid input to break one record at a time.
  LexedSource lexed = test::lex_or_fail("#[error(\"x\")] struct S(u8);");
  const Records good = to_records(lexed.tokens);
  ASSERT_EQ(error_message(call(good)), "<no compile error>");
  auto find = [&](uint8_t kind) {
    for (size_t i = 0; i < good.tokens.size(); ++i)
      if (good.tokens[i].kind == kind) return i;
    return good.tokens.size();
  };
  const size_t ident = find(KX_IDENT), punct = find(KX_PUNCT),
               lit = find(KX_LITERAL), open = find(KX_OPEN),
               close = find(KX_CLOSE);
  ASSERT_LT(std::max({ident, punct, lit, open, close}), good.tokens.size());
  struct Case {
    const char* what;
    void (*edit)(Records&, size_t);
    size_t at;
  };
  const Case cases[] = {
      {"unknown kind", [](Records& r, size_t i) { r.tokens[i].kind = 5; }, ident},
      {"delimiter out of range", [](Records& r, size_t i) { r.tokens[i].delim = 4; }, open},
      {"close delimiter out of range", [](Records& r, size_t i) { r.tokens[i].delim = 9; }, close},
      {"mismatched close", [](Records& r, size_t i) {
         r.tokens[i].delim = r.tokens[i].delim == KX_PAREN ? KX_BRACE : KX_PAREN;
       }, close},
      {"text past the buffer", [](Records& r, size_t i) {
         r.tokens[i].text_off = static_cast<uint32_t>(r.text.size());
       }, ident},
      {"text length wraps", [](Records& r, size_t i) { r.tokens[i].text_len = UINT32_MAX; }, lit},
      {"empty identifier", [](Records& r, size_t i) { r.tokens[i].text_len = 0; }, ident},
      {"not a punctuation character", [](Records& r, size_t i) { r.tokens[i].ch = 'a'; }, punct},
      {"nul punctuation", [](Records& r, size_t i) { r.tokens[i].ch = 0; }, punct},
      {"spacing out of range", [](Records& r, size_t i) { r.tokens[i].spacing = 2; }, punct},
      {"open never closed", [](Records& r, size_t i) {
         r.tokens.erase(r.tokens.begin() + static_cast<long>(i));
       }, close},
      {"close without open", [](Records& r, size_t i) {
         r.tokens.erase(r.tokens.begin() + static_cast<long>(i));
       }, open},
      {"open turned into close", [](Records& r, size_t i) { r.tokens[i].kind = KX_CLOSE; }, open},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Records bad = good;
    c.edit(bad, c.at);
    TokenBuffer out = call(bad);
    Error e;
    ASSERT_TRUE(read_compile_error(out, &e));
    EXPECT_EQ(e.message, kMalformed);
    EXPECT_EQ(e.start, kCallSite);
    EXPECT_EQ(e.end, kCallSite);
  }
  // Records whose text is absent although they need some.
  kx_output out;
  ASSERT_EQ(kx_derive_error(good.tokens.data(), good.tokens.size(), nullptr, 0, 0, &out), 0);
  EXPECT_EQ(error_message(from_output(out)), kMalformed);
  kx_free_output(&out);
}

// The fields a record's kind does not use (text of punctuation and
// groups, delimiter, spacing and character of words and literals, the whole
// span of all but an Open, origin and resolve of every input record) are
// ignored: filled with junk, they change no byte of the output.
TEST(Abi, FieldsARecordsKindDoesNotUseAreIgnored) {
  LexedSource lexed = test::lex_or_fail(
      "pub enum E<'a, T> { #[error(\"a {0}\")] A(#[from] std::io::Error), "
      "#[error(\"b {x:?} {y}\")] B { #[source] x: Box<dyn std::error::Error + Send>, y: &'a T } }");
  const Records clean = to_records(lexed.tokens);
  Records junk = clean;
  fill_unused_fields(junk.tokens);
  kx_output a, b;
  ASSERT_EQ(kx_derive_error(clean.tokens.data(), clean.tokens.size(), clean.text.data(),
                            clean.text.size(), KX_HOST_PROVIDE, &a), 0);
  ASSERT_EQ(kx_derive_error(junk.tokens.data(), junk.tokens.size(), junk.text.data(),
                            junk.text.size(), KX_HOST_PROVIDE, &b), 0);
  EXPECT_EQ(error_message(from_output(a)), "<no compile error>");
  ASSERT_EQ(a.len, b.len);
  for (size_t i = 0; i < a.len; ++i) {
    const kx_token& x = a.tokens[i];
    const kx_token& y = b.tokens[i];
    EXPECT_TRUE(x.kind == y.kind && x.delim == y.delim && x.spacing == y.spacing &&
                x.ch == y.ch && x.text_off == y.text_off && x.text_len == y.text_len &&
                x.span == y.span && x.whole == y.whole && x.origin == y.origin &&
                x.resolve == y.resolve)
        << "record " << i;
  }
  EXPECT_EQ(std::string(a.text, a.text_len), std::string(b.text, b.text_len));
  kx_free_output(&a);
  kx_free_output(&b);
}

// Reading the records gives back the buffer they were made from, field by
// field, whatever junk the fields a record's kind does not use hold: words
// and literals keep their text, punctuation its character and spacing,
// groups their delimiter and whole span, each Close is linked to its Open,
// and every input token resolves at its own span.
TEST(Abi, ReadingRecordsGivesTheBufferTheyWereMadeFrom) {
  LexedSource lexed = test::lex_or_fail(
      "#[doc = \"d\"] pub(crate) enum E<'a, T: ?Sized> where T: 'a { "
      "A(&'a T, [u8; 2]) = 1, B { x: fn() -> u32 }, C(<T as X>::Y) }");
  const TokenBuffer& want = lexed.tokens;
  std::vector<kx_token> records = records_of(want);
  fill_unused_fields(records);
  Arena arena;
  TokenBuffer got;
  got.arena = &arena;
  SpanId deep = kCallSite;
  ASSERT_EQ(read_input(records.data(), records.size(), want.text.data(), want.text.size(),
                       &got, &deep),
            InputCheck::Ok);
  ASSERT_EQ(got.size(), want.size());
  std::set<int> kinds;
  for (uint32_t i = 0; i < want.size(); ++i) {
    const Token& x = got[i];
    const Token& y = want[i];
    kinds.insert(static_cast<int>(y.kind));
    EXPECT_TRUE(x.kind == y.kind && x.delim == y.delim && x.spacing == y.spacing &&
                x.ch == y.ch && x.text_off == y.text_off && x.text_len == y.text_len &&
                x.span == y.span && x.whole == y.whole && x.partner == y.partner &&
                x.origin == kNone && x.resolve == kOwnSpan)
        << "token " << i;
  }
  EXPECT_EQ(kinds.size(), 5u) << "every kind of record is read";
  EXPECT_EQ(Slice(got.text), Slice(want.text));
}

// A buffer without an arena (a tool's, not the C interface's) is read all
// the same, its records and text on the heap.
TEST(Abi, ReadingRecordsIntoABufferWithoutAnArena) {
  LexedSource lexed = test::lex_or_fail("enum E { A(u8), B { x: [u8; 2] } }");
  const TokenBuffer& want = lexed.tokens;
  std::vector<kx_token> records = records_of(want);
  TokenBuffer got;
  SpanId deep = kCallSite;
  ASSERT_EQ(read_input(records.data(), records.size(), want.text.data(), want.text.size(),
                       &got, &deep),
            InputCheck::Ok);
  EXPECT_EQ(got.tokens.arena(), nullptr);
  ASSERT_EQ(got.size(), want.size());
  for (uint32_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(got[i].kind == want[i].kind && got[i].partner == want[i].partner &&
                got.text_of(i) == want.text_of(i))
        << "token " << i;
  }
}

// The call's arena takes its first chunk in its own allocation: the chunk
// serves what it was sized for, aligned for any record, and past it the
// arena takes more chunks as any arena does.
TEST(Abi, CallArenaServesItsFirstChunk) {
  Own<Arena> arena(Arena::with_first_chunk(4096));
  EXPECT_EQ(arena->chunks(), 1u);
  ArenaVec<uint64_t> v(arena.get());
  v.reserve(4096 / sizeof(uint64_t));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % alignof(std::max_align_t), 0u);
  for (uint64_t i = 0; i < 4096 / sizeof(uint64_t); ++i) v.push_back(i);
  EXPECT_EQ(arena->chunks(), 1u);
  v.push_back(0);
  EXPECT_EQ(arena->chunks(), 2u);
  for (uint64_t i = 0; i < 4096 / sizeof(uint64_t); ++i) ASSERT_EQ(v[i], i);
}

// A text copied into an arena (as the host's text is) reads as its bytes,
// NUL after them, is given back with the arena and not by itself, and
// moves to the heap when it grows, keeping its bytes.
TEST(Abi, TextInAnArenaGrowsOntoTheHeap) {
  Arena arena;
  const std::string bytes = "pub struct S;";
  for (int growth = 0; growth < 4; ++growth) {
    SCOPED_TRACE(growth);
    Text t;
    t.assign_in(&arena, bytes);
    EXPECT_EQ(std::string(t.c_str()), bytes);
    EXPECT_EQ(t.size(), bytes.size());
    switch (growth) {
      case 0: break;  // dropped as it is
      case 1: t += " x"; break;
      case 2: t.append(3, '!'); break;
      case 3: t.reserve(1); t += Slice(t); break;  // a reserve below the size keeps it
    }
    const std::string want = growth == 0   ? bytes
                             : growth == 1 ? bytes + " x"
                             : growth == 2 ? bytes + "!!!"
                                           : bytes + bytes;
    EXPECT_EQ(std::string(t.c_str()), want);
    Text moved = kestrix::move(t);
    EXPECT_EQ(std::string(moved), want);
    Text copy = moved;
    EXPECT_EQ(std::string(copy), want);
    moved = Text("z");
    EXPECT_EQ(std::string(moved), "z");
  }
  Text empty;
  empty.assign_in(&arena, "");
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(std::string(empty.c_str()), "");
}

// Running out of memory at any allocation of a derive gives the one
// out-of-memory compile error, from static records when not even that can
// be allocated, and never anything else; the output is freed as usual.
TEST(Abi, OutOfMemoryAtAnyAllocationIsOneCompileError) {
  LexedSource lexed = test::lex_or_fail(
      "#[derive(Debug)] enum E<T> { #[error(\"a {0:?}\")] A(T), "
      "#[error(transparent)] B(#[from] std::io::Error), #[error(\"c\")] C { x: u8 } }");
  const Records r = to_records(lexed.tokens);
  const std::string full(canonical_text(call(r)));
  ASSERT_EQ(error_message(call(r)), "<no compile error>");
  const std::string oom = "internal error in kestrix: out of memory";
  for (bool rest : {false, true}) {
    SCOPED_TRACE(rest ? "every allocation from the nth on fails" : "the nth allocation fails");
    for (long n = 0;; ++n) {
      g_alloc = FailingAllocator{n, rest, false};
      kx_output out;
      const int rc = kx_derive_error(r.tokens.data(), r.tokens.size(), r.text.data(),
                                     r.text.size(), KX_HOST_PROVIDE, &out);
      const bool failed = g_alloc.failed;
      g_alloc = FailingAllocator{};
      ASSERT_EQ(rc, 0) << n;
      TokenBuffer buf = from_output(out);
      const bool static_records = out.internal == nullptr;
      kx_free_output(&out);
      if (!failed) {
        EXPECT_EQ(std::string(canonical_text(buf)), full) << n;
        // The call's arena with its first chunk, the output, and any the
        // derive needs past them: each failed in turn.
        EXPECT_GE(n, 2) << "every allocation of a derive was made to fail";
        break;
      }
      ASSERT_EQ(error_message(buf), oom) << n;
      EXPECT_EQ(static_records, rest) << n;
    }
  }
}

// `#[error("x")] struct S(` depth groups `)` around `u8` `);`
Records nested(size_t depth) {
  TokenBuffer buf;
  uint32_t next = 1;
  buf.push_ident("struct", SpanId{next++});
  buf.push_ident("S", SpanId{next++});
  std::vector<uint32_t> opens;
  for (size_t i = 0; i < depth; ++i) {
    opens.push_back(buf.push_open(Delim::Paren, SpanId{next}, SpanId{next + 1}));
    next += 2;
  }
  buf.push_ident("u8", SpanId{next++});
  while (!opens.empty()) {
    buf.push_close(opens.back(), SpanId{next++});
    opens.pop_back();
  }
  buf.push_punct(';', Spacing::Alone, SpanId{next++});
  return to_records(buf);
}

TEST(Abi, NestingLimit) {
  const std::string too_deep = "kestrix: input nested too deeply";
  for (size_t depth : {1u, 200u, 512u}) {
    SCOPED_TRACE(depth);
    EXPECT_NE(error_message(call(nested(depth))), too_deep);
  }
  for (size_t depth : {513u, 100000u}) {
    SCOPED_TRACE(depth);
    Records r = nested(depth);
    TokenBuffer out = call(r);
    Error e;
    ASSERT_TRUE(read_compile_error(out, &e));
    EXPECT_EQ(e.message, too_deep);
    // Anchored to the first group past the limit: the 513th open.
    EXPECT_EQ(e.start, r.tokens[2 + 512].whole);
    EXPECT_EQ(e.end, e.start);
  }
}

// Every output record that names an origin is an exact copy of that input
// token (for a group, of the whole group), and every span is one the host
// handed over.
TEST(Abi, OutputOriginsAreExactAndSpansAreTheHosts) {
  const char* cases[] = {
      "#[error(\"read {path:?}\")] struct ReadError { path: std::path::PathBuf, #[source] cause: std::io::Error }",
      ("#[derive(Debug)] enum E<'a, T: Clone> where T: 'a { #[error(\"a {0}\")] A(&'a T), "
       "#[error(transparent)] B(#[from] std::fmt::Error), #[error(\"c {}\", (.x, [.y]).0)] C { x: u8, y: i8 } }"),
      "#[error(\"{}\", -1)] pub(crate) struct G<const N: usize = 3>([u8; N], std::backtrace::Backtrace);",
  };
  for (const char* source : cases) {
    SCOPED_TRACE(source);
    LexedSource lexed = test::lex_or_fail(source);
    const TokenBuffer& in = lexed.tokens;
    TokenBuffer out = call(to_records(in));
    ASSERT_EQ(error_message(out), "<no compile error>");
    EXPECT_EQ(canonical_text(out), canonical_text(derive_error(in)));
    std::set<SpanId> host_spans{kCallSite};
    for (const Token& t : in.tokens) {
      host_spans.insert(t.span);
      host_spans.insert(t.whole);
    }
    size_t copied = 0;
    for (uint32_t i = 0; i < out.size(); ++i) {
      const Token& t = out[i];
      EXPECT_TRUE(host_spans.count(t.span)) << "foreign span at " << i;
      EXPECT_TRUE(host_spans.count(t.resolve)) << "foreign hygiene at " << i;
      if (t.kind == TokenKind::Open) {
        EXPECT_TRUE(host_spans.count(t.whole)) << i;
      }
      if (t.origin == kNone) continue;
      ++copied;
      ASSERT_LT(t.origin, in.size()) << i;
      const Token& s = in[t.origin];
      EXPECT_EQ(t.kind, s.kind) << i;
      EXPECT_EQ(t.span, s.span) << i;
      EXPECT_EQ(out.text_of(t), in.text_of(s)) << i;
      if (t.kind == TokenKind::Open) {
        ASSERT_EQ(t.partner - i, s.partner - t.origin) << "group size at " << i;
        for (uint32_t k = 1; k <= t.partner - i; ++k) {
          EXPECT_EQ(out[i + k].origin, t.origin + k) << "inside group at " << i;
        }
      }
    }
    EXPECT_GT(copied, 0u) << "no token kept its origin";
  }
}

// Where the names of new tokens resolve: tokens written at an input
// token's location take the call site's hygiene; a named field's value in
// the format arguments resolves as the field's identifier; a rebuilt format
// literal and compile errors stand exactly at their input spans.
TEST(Abi, NewTokensResolveAtTheCallSiteUnlessTheyStandForInput) {
  struct Case {
    const char* source;
    const char* text;  // the nth new token with this text at an input span
    int nth;
    const char* resolve;  // "call", "own", or the input identifier's text
  };
  const Case cases[] = {
      {"#[error(\"{path}\")] struct E { path: P, #[source] cause: C }", "self", 0, "call"},
      {"#[error(\"{path}\")] struct E { path: P, #[source] cause: C }", "as_dyn_error", 0,
       "call"},
      {"#[error(\"{path}\")] struct E { path: P, #[source] cause: C }", "path", 0, "call"},
      {"#[error(\"{path}\")] struct E { path: P, #[source] cause: C }", "path", 1, "path"},
      {"#[error(transparent)] struct T(std::io::Error);", "self", 0, "call"},
      {"enum E { #[error(transparent)] A(std::io::Error) }", "transparent", 0, "call"},
      {"#[error(\"x\")] struct S { #[from] source: Option<E>, backtrace: std::backtrace::Backtrace }",
       "Some", 0, "call"},
      {"#[error(\"{0}\")] struct S(A);", "\"{field__0}\"", 0, "own"},
      {"#[error(\"{0}\")] struct S(A);", "_0", 1, "call"},
      {"union U { a: u8 }", "compile_error", 0, "own"},
      {"union U { a: u8 }", "\"union as errors are not supported\"", 0, "own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " / " + c.text);
    LexedSource lexed = test::lex_or_fail(c.source);
    const TokenBuffer& in = lexed.tokens;
    TokenBuffer out = call(to_records(in));
    int seen = 0;
    uint32_t found = kNone;
    for (uint32_t i = 0; i < out.size() && found == kNone; ++i) {
      const Token& t = out[i];
      if (t.origin != kNone || t.span == kCallSite) continue;
      if (t.kind != TokenKind::Ident && t.kind != TokenKind::Literal) continue;
      if (out.text_of(t) == c.text && seen++ == c.nth) found = i;
    }
    ASSERT_NE(found, kNone) << readable_text(out);
    const Token& t = out[found];
    const std::string want = c.resolve;
    if (want == "call") {
      EXPECT_EQ(t.resolve, kCallSite);
    } else if (want == "own") {
      EXPECT_EQ(t.resolve, t.span);
    } else {
      uint32_t ident = 0;
      while (ident < in.size() && !in.is_ident(ident, want)) ++ident;
      ASSERT_LT(ident, in.size());
      EXPECT_EQ(t.resolve, in[ident].span);
    }
  }
}

TEST(Abi, HostCapsDecideTheProvideMethod) {
  LexedSource lexed = test::lex_or_fail(
      "#[error(\"x\")] struct S { backtrace: std::backtrace::Backtrace }");
  Records r = to_records(lexed.tokens);
  EXPECT_NE(canonical_text(call(r, KX_HOST_PROVIDE)).find("provide"), std::string::npos);
  EXPECT_EQ(canonical_text(call(r, 0)).find("provide"), std::string::npos);
}

}  // namespace
}  // namespace kestrix
