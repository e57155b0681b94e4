// Lexer, printer and keyword tests: token shapes, spans, errors, and
// robustness against arbitrary bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "syntax/keywords.h"
#include "syntax/lexer.h"
#include "syntax/printer.h"
#include "syntax/readable.h"
#include "test_util.h"

namespace kestrix {
namespace {

// One word per token: `a` ident, `L:1.0` literal, `+` alone punct, `+j`
// joint punct, delimiters as themselves.
std::string shapes(const TokenBuffer& b) {
  std::string out;
  for (uint32_t i = 0; i < b.size(); ++i) {
    if (i) out += ' ';
    const Token& t = b[i];
    switch (t.kind) {
      case TokenKind::Ident: out += b.text_of(i); break;
      case TokenKind::Literal: out += "L:" + std::string(b.text_of(i)); break;
      case TokenKind::Punct:
        out += t.ch;
        // In `a::b` the first colon prints as `:j` and the second as `:`, so a wrong spacing shows
        // up in the compared text.
        if (t.spacing == Spacing::Joint) out += 'j';
        break;
      // The numeric value of the delimiter indexes the string, so the enumerators must stay in the
      // order paren, brace, bracket, then the kind shown as `<`. Reordering `Delim` would change
      // what this prints; the closing string below follows the same order.
      case TokenKind::Open: out += "({[<"[static_cast<int>(t.delim)]; break;
      case TokenKind::Close: out += ")}]>"[static_cast<int>(t.delim)]; break;
    }
  }
  return out;
}

// The source text under each token's span, joined by `|`.
std::string span_texts(std::string_view src, const LexedSource& l) {
  std::string out;
  for (uint32_t i = 0; i < l.tokens.size(); ++i) {
    if (i) out += '|';
    // A token holds an index into the span table, not offsets. The offsets found there are bytes
    // and `hi` is exclusive, so `hi - lo` is the length.
    ByteSpan s = l.spans.at(l.tokens[i].span);
    out += src.substr(s.lo, s.hi - s.lo);
  }
  return out;
}

// Shared by several tables. What `want` holds depends on the test: token shapes, span texts,
// canonical text or readable text.
struct ShapeCase {
  const char* src;
  const char* want;
};

TEST(Lexer, TokenShapes) {
  // A quote never makes the punctuation before it joint: `&'a` gives a lone `&`. Doc text becomes
  // a raw string with just enough hashes, so `say "hi"` needs one and text containing `"##` needs
  // three. Some literals are split, as in `"\xBF" "a"`, because a C++ hex escape would otherwise
  // swallow the following hex digit.
  const ShapeCase cases[] = {
      // identifiers, keywords, raw identifiers, non-ASCII letters
      {"a _ _x x1 Self self", "a _ _x x1 Self self"},
      {"r#type r#fn", "r#type r#fn"},
      {"r#x#", "r#x #"},
      {"café 名前", "café 名前"},
      // XID_Continue after the first character: a combining accent, a
      // middle dot; mathematical letters start a name
      {"e\u0301t a\u00B7b \U0001D465", "e\u0301t a\u00B7b \U0001D465"},
      // lifetimes and labels: a joint `'` and the name
      {"'a 'static '_", "'j a 'j static 'j _"},
      {"&'a T", "& 'j a T"},
      {"'r#async", "'j r#async"},
      {"'outer: loop { break 'outer; }", "'j outer : loop { break 'j outer ; }"},
      // characters versus lifetimes
      {"'a'", "L:'a'"},
      {"'\\n' '\\'' '\\\\' '\\x41' '\\u{1F600}' ' ' '1'", "L:'\\n' L:'\\'' L:'\\\\' L:'\\x41' L:'\\u{1F600}' L:' ' L:'1'"},
      {"'é' '名'", "L:'é' L:'名'"},
      {"b'x' b'\\0' b'\\xFF'", "L:b'x' L:b'\\0' L:b'\\xFF'"},
      // strings of every kind
      {"\"\" \"a b\" \"q\\\"q\" \"\\u{0}\\t\"", "L:\"\" L:\"a b\" L:\"q\\\"q\" L:\"\\u{0}\\t\""},
      {"\"line\nbreak\" \"cont\\\n  inued\"", "L:\"line\nbreak\" L:\"cont\\\n  inued\""},
      {"r\"a\\b\" r#\"has \" quote\"# r##\"a\"#b\"##", "L:r\"a\\b\" L:r#\"has \" quote\"# L:r##\"a\"#b\"##"},
      {"b\"bytes\" br\"raw\" br#\"x\"#", "L:b\"bytes\" L:br\"raw\" L:br#\"x\"#"},
      {"c\"cstr\" cr\"raw\" cr#\"x\"#", "L:c\"cstr\" L:cr\"raw\" L:cr#\"x\"#"},
      {"\"s\"suffix 'c'x", "L:\"s\"suffix L:'c'x"},
      // b, c and r alone stay identifiers
      {"b c r br cr", "b c r br cr"},
      // integers
      {"0 123 1_000 0x1F 0o17 0b1010_1010", "L:0 L:123 L:1_000 L:0x1F L:0o17 L:0b1010_1010"},
      {"1u8 2i128 3usize 0xffu32", "L:1u8 L:2i128 L:3usize L:0xffu32"},
      // floats
      {"1.0 0.1 1e10 1E+3 1.5e-3f64 2f32 1_0.0_1", "L:1.0 L:0.1 L:1e10 L:1E+3 L:1.5e-3f64 L:2f32 L:1_0.0_1"},
      {"1.;", "L:1. ;"},
      // `1.` before a name or a `.` is an integer and a `.`
      {"1.foo 1..2 1...2", "L:1 . foo L:1 .j . L:2 L:1 .j .j . L:2"},
      {"x.0.1", "x . L:0.1"},
      {"t.0 .1", "t . L:0 . L:1"},
      // negative numbers are a punct and a literal
      {"-1", "- L:1"},
      // punctuation: joint iff another punctuation character follows
      {"a::b", "a :j : b"},
      {"-> => <= >>= ..= ... #!", "-j > =j > <j = >j >j = .j .j = .j .j . #j !"},
      {"a+b;", "a + b ;"},
      {"x+'a'", "x + L:'a'"},
      {"&'a", "& 'j a"},
      {"+// c\n-", "+ -"},
      {"+/* c */-", "+ -"},
      {"$ @ ~ ? % ^ |", "$ @ ~ ? % ^ |"},
      {"::<>", ":j :j <j >"},
      // delimiters
      {"f(x)[0]{}", "f ( x ) [ L:0 ] { }"},
      {"((()))", "( ( ( ) ) )"},
      // comments vanish, nested block comments included
      {"a // x\nb", "a b"},
      {"a /* x /* y */ z */ b", "a b"},
      {"a /**/ b /***/ c //// d\ne", "a b c e"},
      // doc comments become attributes
      {"/// hi\nx", "#  [ doc = L:r\" hi\" ] x"},
      {"//! inner", "# ! [ doc = L:r\" inner\" ]"},
      {"/** block */", "# [ doc = L:r\" block \" ]"},
      {"/*! inner */", "# ! [ doc = L:r\" inner \" ]"},
      {"///", "# [ doc = L:r\"\" ]"},
      {"/// say \"hi\"", "# [ doc = L:r#\" say \"hi\"\"# ]"},
      {"/// a\"## b", "# [ doc = L:r###\" a\"## b\"### ]"},
      {"/// crlf\r\nx", "# [ doc = L:r\" crlf\" ] x"},
      {"/** a\r\n b */", "# [ doc = L:r\" a\n b \" ]"},
      // byte order mark and shebang
      {"\xEF\xBB\xBF" "a", "a"},
      {"#!/usr/bin/env run\nx", "x"},
      {"#![allow(x)]", "#j ! [ allow ( x ) ]"},
      // Unicode white space
      {"a\xC2\x85" "b\xE2\x80\xA8" "c", "a b c"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    LexedSource l = test::lex_or_fail(c.src);
    // A mutable copy, since the loop below deletes one blank per pass until no `#` is followed by
    // two.
    std::string want = c.want;
    // The table writes doc attributes with one or two spaces after `#`.
    for (size_t p; (p = want.find("#  ")) != std::string::npos;) want.erase(p + 1, 1);
    EXPECT_EQ(shapes(l.tokens), want);
  }
}

// A lifetime has one span for the quote and one for the name. The tokens made from a doc comment
// all carry the span of the whole comment: six for an outer one, `# [ doc = text ]`, and seven for
// an inner one, which adds `!`.
TEST(Lexer, Spans) {
  const ShapeCase cases[] = {
      {"abc  r#x", "abc|r#x"},
      {"'ab: x", "'|ab|:|x"},
      {"1.5e3u8 \"s\"x", "1.5e3u8|\"s\"x"},
      {"a::b", "a|:|:|b"},
      {"f( x )", "f|(|x|)"},
      {"  /// d\nx", "/// d|/// d|/// d|/// d|/// d|/// d|x"},
      {"/*! d */", "/*! d */|/*! d */|/*! d */|/*! d */|/*! d */|/*! d */|/*! d */"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    LexedSource l = test::lex_or_fail(c.src);
    // The spans index the original source, so the same `c.src` that was lexed must be sliced.
    EXPECT_EQ(span_texts(c.src, l), c.want);
  }
}

TEST(Lexer, GroupsAreLinkedWithWholeSpans) {
  const std::string src = "a { b ( c [ ] ) } d";
  LexedSource l = test::lex_or_fail(src);
  const TokenBuffer& b = l.tokens;
  ASSERT_EQ(b.size(), 10u);
  // Token indices of each opener and its closer. Counting from `a` at 0, the brace opens at 1 and
  // closes at 8, the paren at 3 and 7, the bracket at 5 and 6, and `d` is 9.
  const std::pair<uint32_t, uint32_t> pairs[] = {{1, 8}, {3, 7}, {5, 6}};
  const char* wholes[] = {"{ b ( c [ ] ) }", "( c [ ] )", "[ ]"};
  for (size_t k = 0; k < 3; ++k) {
    auto [o, c] = pairs[k];
    SCOPED_TRACE(wholes[k]);
    EXPECT_EQ(b[o].kind, TokenKind::Open);
    EXPECT_EQ(b[c].kind, TokenKind::Close);
    // The links must hold in both directions, so a group can be crossed from either end.
    EXPECT_EQ(b[o].partner, c);
    EXPECT_EQ(b[c].partner, o);
    EXPECT_EQ(b[o].delim, b[c].delim);
    // Both ends refer to one table entry that runs from the opening to the closing character,
    // apart from the span each delimiter has for itself.
    EXPECT_EQ(b[o].whole, b[c].whole);
    ByteSpan w = l.spans[b[o].whole];
    EXPECT_EQ(src.substr(w.lo, w.hi - w.lo), wholes[k]);
    // Stepping over a tree from its opener lands just past the closer: from the brace at 1 to `d`
    // at 9.
    EXPECT_EQ(b.next_tree(o), c + 1);
  }
  EXPECT_EQ(b[1].delim, Delim::Brace);
  EXPECT_EQ(b[3].delim, Delim::Paren);
  EXPECT_EQ(b[5].delim, Delim::Bracket);
  // The call-site entry stays reserved and unused.
  EXPECT_EQ(l.spans[0].lo, 0u);
  EXPECT_EQ(l.spans[0].hi, 0u);
  for (const Token& t : b.tokens) EXPECT_NE(t.span, kCallSite);
}

// A source that must fail to lex, with the exact message and the piece of source that the error
// points at.
struct ErrorCase {
  const char* src;
  const char* message;
  const char* underlined;
};

// The underlined text shows where the lexer gave up. In `{ ( }` the brace meets the innermost open
// `(` and is reported as mismatched, while in `x { (a) ` the opener left over is underlined. In
// `'a b'` the start reads as a lifetime, so the fault lies in the byte literal begun by `b'`.
TEST(Lexer, Errors) {
  const ErrorCase cases[] = {
      {"a )", "unexpected closing delimiter: `)`", ")"},
      {"(]", "mismatched closing delimiter: `]`", "]"},
      {"x { (a) ", "unclosed delimiter", "{"},
      {"{ ( }", "mismatched closing delimiter: `}`", "}"},
      {"a \"abc", "unterminated double quote string", "\""},
      {"b\"abc", "unterminated double quote string", "b\""},
      {"r#\"abc\"", "unterminated raw string", "r#\""},
      {"br##\"a\"#", "unterminated raw string", "br##\""},
      {"r##x", "found invalid character; only `#` is allowed in raw string delimitation", "r##x"},
      {"x /* a /* b */", "unterminated block comment", "/*"},
      {"'", "unterminated character literal", "'"},
      {"b'", "unterminated character literal", "b'"},
      {"'\\", "unterminated escape", "\\"},
      {"''", "empty character literal", "''"},
      {"'ab'", "character literal may only contain one codepoint", "'ab'"},
      {"'a b'", "unterminated character literal", "b'"},
      {"'1a", "lifetimes cannot start with a number", "'1a"},
      {"\"\\q\"", "unknown character escape: `q`", "\\q"},
      {"'\\u{}'", "empty unicode escape", "\\u{}"},
      {"'\\u{1234567}'", "overlong unicode escape", "\\u{1234567}"},
      {"\"\\u{12\"", "unterminated unicode escape", "\\u{12"},
      {"\"\\x4\"", "invalid character in numeric character escape", "\\x4"},
      {"'\\x80'", "out of range hex escape", "\\x80"},
      {"\"\\xFF\"", "out of range hex escape", "\\xFF"},
      {"b\"\\u{41}\"", "unicode escape in byte string", "\\u"},
      {"b\"é\"", "non-ASCII character in byte string literal", "é"},
      {"0x", "no valid digits found for number", "0x"},
      {"0b_u8", "no valid digits found for number", "0b_u8"},
      {"1e+", "expected at least one digit in exponent", "1e+"},
      {"2.5E", "expected at least one digit in exponent", "2.5E"},
      {"r#crate", "`crate` cannot be a raw identifier", "r#crate"},
      {"a ` b", "unknown start of token: `", "`"},
      {"a \\ b", "unknown start of token: \\", "\\"},
      {"a \x01", "unknown start of token: \\u{1}", "\x01"},
      {"a \x1b", "unknown start of token: \\u{1b}", "\x1b"},
      {"a \xFF b", "invalid UTF-8 in source text", "\xFF"},
      {"a\xE2\x80\x9C" "b", "unknown start of token: \\u{201c}", "\xE2\x80\x9C"},
      {"x \xF0\x9F\x98\x80", "unknown start of token: \\u{1f600}", "\xF0\x9F\x98\x80"},
      {"\xC2\xA0", "unknown start of token: \\u{a0}", "\xC2\xA0"},
      // neither XID_Start nor XID_Continue: a combining accent cannot
      // start a name, supplemental punctuation cannot be in one
      {"\u0301x", "unknown start of token: \\u{301}", "\u0301"},
      {"a\u2E2F", "unknown start of token: \\u{2e2f}", "\u2E2F"},
      {"\"\xC3\"", "invalid UTF-8 in source text", "\xC3"},
      // Wherever it stands, before any other error.
      {"r\"{a}\xFF\"", "invalid UTF-8 in source text", "\xFF"},
      {"br#\"\xC3\"#", "invalid UTF-8 in source text", "\xC3"},
      {"a // \xED\xA0\x80", "invalid UTF-8 in source text", "\xED"},
      {"/* \xC0\xAF */", "invalid UTF-8 in source text", "\xC0"},
      {"/// \xF5", "invalid UTF-8 in source text", "\xF5"},
      {"` \xFF", "invalid UTF-8 in source text", "\xFF"},
      {"/// a\rb", "bare CR not allowed in doc-comment", "/// a\rb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    // A failed result holds no `LexedSource`, so the span table is passed in by the caller; the
    // error's positions are indices into it.
    Vec<ByteSpan> spans;
    Result<LexedSource> r = lex(c.src, spans);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.message);
    if (*c.underlined == 0) continue;  // the message is the point
    // `underlined` takes a `LexedSource`, so this one exists just to carry the span table of the
    // failed run; its tokens stay empty.
    LexedSource holder;
    holder.spans = spans;
    EXPECT_EQ(test::underlined(c.src, holder, r.error()), c.underlined);
  }
}

TEST(Lexer, NestingIsBounded) {
  // Builds n opening parens followed by n closing ones, so the depth is exactly n and the input is
  // balanced; a failure can come only from the depth limit.
  auto nested = [](int n) { return std::string(n, '(') + std::string(n, ')'); };
  // The limit is inclusive: 256 levels pass and 257 is the first depth refused.
  EXPECT_TRUE(lex(nested(256)).ok());
  Result<LexedSource> r = lex(nested(257));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "delimiters nested too deeply (more than 256 levels)");
  // Very deep input fails the same way instead of exhausting the stack.
  EXPECT_FALSE(lex(nested(100000)).ok());
}

// A lexing result is well-formed: spans within the text, groups linked
// both ways; and its canonical text lexes back to the same canonical text.
// A failure carries spans from its own table.
void check_lexes_cleanly(const std::string& src) {
  Vec<ByteSpan> spans;
  Result<LexedSource> r = lex(src, spans);
  // Damaged input may be rejected; that is a valid outcome here. The error still has to be usable:
  // both positions must be valid table indices, checked before one is looked up, its end must lie
  // within the source, and the message must say something.
  if (!r.ok()) {
    ASSERT_LT(r.error().start, spans.size());
    ASSERT_LT(r.error().end, spans.size());
    EXPECT_LE(spans[r.error().end].hi, src.size());
    EXPECT_FALSE(r.error().message.empty());
    return;
  }
  const LexedSource& l = r.value();
  const TokenBuffer& b = l.tokens;
  for (uint32_t i = 0; i < b.size(); ++i) {
    const Token& t = b[i];
    // The index is checked before it is used to read the table on the next lines.
    ASSERT_LT(t.span, l.spans.size());
    ASSERT_LE(l.spans[t.span].lo, l.spans[t.span].hi);
    ASSERT_LE(l.spans[t.span].hi, src.size());
    if (t.kind == TokenKind::Open) {
      // The order matters: the partner has to be in range before it is followed back to this
      // token. Being greater than `i` then means that a group closes after it opens.
      ASSERT_LT(t.partner, b.size());
      ASSERT_EQ(b[t.partner].partner, i);
      ASSERT_GT(t.partner, i);
    }
    if (t.kind == TokenKind::Close) {
      ASSERT_LT(t.partner, i);
    }
  }
  // The printed text is compared with a second printing and not with the source, because printing
  // drops comments and normalizes blanks. `a::b` prints as `a :: b`, and that text has to
  // reproduce itself.
  std::string printed = canonical_text(b);
  Result<LexedSource> again = lex(printed);
  ASSERT_TRUE(again.ok()) << again.error().message << " in " << printed;
  EXPECT_EQ(canonical_text(again.value().tokens), printed);
}

// Every prefix of a source full of tricky tokens, and every single-byte
// corruption of it.
TEST(Lexer, NeverCrashesOnDamagedSource) {
  // Packs lifetimes, a raw string, escapes, a nested comment, both doc comment forms, floats, a
  // label and C and byte strings into one source, so that a cut or a changed byte lands inside
  // many kinds of token.
  const std::string base =
      "/// doc \"q\"\n#[derive(Error)] pub enum E<'a, T: 'a> where T: Clone {\n"
      "  #[error(\"x {0:?} {}\\n\", r#\"y\"#)] A(&'a T, u8),\n  B { b: [u8; 0x1F] } = 1.5e3,\n"
      "  C = b'\\x00' as isize, /* nested /* c */ */ D = 'c' as _, }\n//! end\n"
      "fn f() -> i32 { x.0.1 + 1. ; 'l: loop { break 'l; } c\"s\" br##\"b\"## }\n";
  // Runs up to and including the full length, so both the empty string and the undamaged source
  // are checked.
  for (size_t n = 0; n <= base.size(); ++n) check_lexes_cleanly(base.substr(0, n));
  // Bytes that open or close something, start a comment, escape or raw string, or break the
  // encoding: a UTF-8 lead byte without its continuation, a continuation byte without a lead, and
  // a NUL.
  const char subst[] = {'\'', '"', '/', '*', '(', '}', '#', '\\', 'r', '\xC3', '\x80', '\0', '.'};
  for (size_t i = 0; i < base.size(); ++i) {
    for (char ch : subst) {
      // A fresh copy each time keeps the damage to one byte. It stays a `std::string`, so a NUL in
      // the middle doesn't shorten the input.
      std::string s = base;
      s[i] = ch;
      check_lexes_cleanly(s);
    }
  }
}

// Random juxtapositions of token fragments (a fixed seed, so failures
// repeat): glued together they make unusual neighbours.
TEST(Lexer, NeverCrashesOnRandomFragments) {
  const char* fragments[] = {
      "a", "r#", "'", "\"", "\\", "b", "c", "r", "#", "##", "1", "0x", "e", "_", ".",
      "..", "::", "/", "*", "//", "/*", "*/", "///", "//!", "(", ")", "[", "]", "{", "}",
      " ", "\n", "\r", "u8", "é", "\xE2\x80\xA8", "\xFF", "-", ">", "!", "=", "'a", "+",
  };
  const size_t n = sizeof fragments / sizeof fragments[0];
  // Unsigned 64-bit, so the multiplication below wraps in a defined way and the sequence is the
  // same on every platform.
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    // Between 1 and 12 fragments: the remainder is 0 to 11. It is taken from the state left by the
    // previous round, before the next step.
    int len = 1 + static_cast<int>(state % 12);
    for (int k = 0; k < len; ++k) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      // The high bits pick the fragment, because the low bits of such a generator, whose modulus
      // is a power of two, repeat after short periods.
      s += fragments[(state >> 33) % n];
    }
    SCOPED_TRACE(s);
    check_lexes_cleanly(s);
    // An ASSERT inside the helper returns from the helper alone. Without this check the loop would
    // go on and repeat the failure for many more inputs.
    if (HasFatalFailure()) return;
  }
}

// Printers.

TEST(Printer, CanonicalText) {
  // One blank stands between tokens, except that joint punctuation stays attached to what follows:
  // `::`, `->` and `>>` remain whole, and a lifetime keeps its quote, as in `'a`.
  const ShapeCase cases[] = {
      {"a::b<T>", "a :: b < T >"},
      {"&'a mut T", "& 'a mut T"},
      {"Vec<Box<dyn Error + 'static>>", "Vec < Box < dyn Error + 'static >>"},
      {"f(x, y)[0] {}", "f ( x , y ) [ 0 ] { }"},
      {"#[doc = \"x\"]", "# [ doc = \"x\" ]"},
      {"-> =>", "-> =>"},
      {"r#type 1u8 b'x' r#\"s\"#", "r#type 1u8 b'x' r#\"s\"#"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(canonical_text(test::lex_or_fail(c.src).tokens), c.want);
  }
}

TEST(Printer, CanonicalTextIgnoresSpansAndMeaninglessSpacing) {
  // The same tokens with other spans, and a final `>` that is joint in one
  // place and alone in another, compare equal.
  TokenBuffer a = test::lex_or_fail("Option<T>,").tokens;
  TokenBuffer b = test::lex_or_fail("  Option < T >").tokens;
  // Tokens 0 to 3 are `Option < T >`, leaving out the comma that made the `>` joint in `a`. In `b`
  // nothing follows the `>`, so it is alone, and the leading blanks shift the spans.
  EXPECT_EQ(canonical_text(a, TokenRange{0, 4}), canonical_text(b));
}

// Token sequences that differ print differently.
TEST(Printer, CanonicalTextTellsSequencesApart) {
  // Fills a buffer by hand, because lexing source text can't produce several of these tokens, such
  // as `-1` as a single literal or an identifier containing a blank.
  auto build = [](auto fill) {
    TokenBuffer b;
    fill(b);
    return canonical_text(b);
  };
  struct Pair {
    const char* what;
    // Already printed texts; the token buffers are gone by the time the pairs are compared.
    std::string x, y;
  };
  const Pair pairs[] = {
      {"ident vs literal",
       build([](TokenBuffer& b) { b.push_ident("a", SpanId{1}); }),
       build([](TokenBuffer& b) { b.push_literal("a", SpanId{1}); })},
      {"negative literal vs minus and literal",
       build([](TokenBuffer& b) { b.push_literal("-1", SpanId{1}); }),
       build([](TokenBuffer& b) {
         b.push_punct('-', Spacing::Joint, SpanId{1});
         b.push_literal("1", SpanId{1});
       })},
      {"none group vs bare contents",
       build([](TokenBuffer& b) {
         // The index returned for the opener is handed to `push_close`, which needs it to tie the
         // two ends together.
         uint32_t o = b.push_open(Delim::None, SpanId{1}, SpanId{1});
         b.push_ident("T", SpanId{1});
         b.push_close(o, SpanId{1});
       }),
       build([](TokenBuffer& b) { b.push_ident("T", SpanId{1}); })},
      {"joint vs alone before punct",
       build([](TokenBuffer& b) {
         b.push_punct(':', Spacing::Joint, SpanId{1});
         b.push_punct(':', Spacing::Alone, SpanId{1});
       }),
       build([](TokenBuffer& b) {
         b.push_punct(':', Spacing::Alone, SpanId{1});
         b.push_punct(':', Spacing::Alone, SpanId{1});
       })},
      {"lifetime vs lone quote",
       build([](TokenBuffer& b) {
         // A joint quote before a name forms a lifetime; with `Alone` below, the same two tokens
         // must not print as one.
         b.push_punct('\'', Spacing::Joint, SpanId{1});
         b.push_ident("a", SpanId{1});
       }),
       build([](TokenBuffer& b) {
         b.push_punct('\'', Spacing::Alone, SpanId{1});
         b.push_ident("a", SpanId{1});
       })},
      {"one ident with a space vs two idents",
       build([](TokenBuffer& b) { b.push_ident("a b", SpanId{1}); }),
       build([](TokenBuffer& b) {
         b.push_ident("a", SpanId{1});
         b.push_ident("b", SpanId{1});
       })},
      {"paren vs bracket",
       canonical_text(test::lex_or_fail("(a)").tokens),
       canonical_text(test::lex_or_fail("[a]").tokens)},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.what);
    // Equal text would make two different token sequences count as the same, for instance wherever
    // canonical text is used to compare types.
    EXPECT_NE(p.x, p.y);
  }
}

// Statements in braces get a line each, but a block without any, like `{ c }`, stays on one line.
// A blank is kept where removing it would change the tokens: `x < = y` loses the one before `<`
// but not the one before `=`. `1 .5` keeps its blank because `1.5` is a float, while
// `self.0.as_dyn_error()` needs none, as a name follows the dot.
TEST(Printer, ReadableText) {
  const ShapeCase cases[] = {
      {"a::b::<T>(x, y.z)", "a::b::<T>(x, y.z)"},
      {"impl<'a, T: 'a> ::core::fmt::Display for E<'a, T> {}",
       "impl<'a, T: 'a> ::core::fmt::Display for E<'a, T> {}"},
      {"fn f(&self) -> Option<&T> { x; y }",
       "fn f(&self) -> Option<&T> {\n  x;\n  y\n}"},
      {"#[allow(x)] struct S;", "#[allow(x)]\nstruct S;"},
      {"match x { A { .. } => {} B(y) => y, }", "match x {\n  A { .. } => {}\n  B(y) => y,\n}"},
      {"mod m { fn f() { if a { b(); } else { c } } }",
       "mod m {\n  fn f() {\n    if a {\n      b();\n    } else { c }\n  }\n}"},
      {"::core::write!(f, \"a\")", "::core::write!(f, \"a\")"},
      {"a? + b", "a? + b"},
      // Separate punctuation that would read back as one operator.
      {"a & &b", "a & &b"},
      {"x < = y", "x< = y"},
      {"x = > y; m - > n", "x = > y;\nm - > n"},
      {"a. .b", "a. .b"},
      {"x: ::y", "x: ::y"},
      {"&&x <= y", "&&x<= y"},
      // A `.` after an integer that would make it a float.
      {"x = 1 .5; y = 2 . #[a]", "x = 1 .5;\ny = 2 .#[a]"},
      {"self.0.as_dyn_error(); 1..2; t.0 .1", "self.0.as_dyn_error();\n1..2;\nt.0 .1"},
      {"x = 2. ..y", "x = 2. ..y"},
      {"x = 0 . .y", "x = 0 . .y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(readable_text(test::lex_or_fail(c.src).tokens), c.want);
  }
}

TEST(Keywords, StrictReservedAndWeak) {
  const std::pair<const char*, bool> cases[] = {
      {"as", true},     {"Self", true},    {"self", true},   {"async", true},
      {"await", true},  {"dyn", true},     {"try", true},    {"gen", true},
      {"yield", true},  {"abstract", true}, {"while", true}, {"unsized", true},
      {"union", false}, {"macro_rules", false}, {"raw", false}, {"static_", false},
      {"SELF", false},  {"", false},       {"r#type", false}, {"safe", false},
      // The first and last keyword of each first letter, and near misses.
      {"become", true}, {"break", true},   {"crate", true},  {"continue", true},
      {"do", true},     {"else", true},    {"extern", true}, {"false", true},
      {"fn", true},     {"for", true},     {"if", true},     {"in", true},
      {"let", true},    {"loop", true},    {"macro", true},  {"mut", true},
      {"override", true}, {"priv", true},  {"pub", true},    {"ref", true},
      {"return", true}, {"static", true},  {"super", true},  {"trait", true},
      {"typeof", true}, {"unsafe", true},  {"use", true},    {"virtual", true},
      {"where", true},  {"Selfish", false}, {"a", false},    {"zed", false},
      {"_", false},     {"\xc3\xa9t\xc3\xa9", false}, {"yields", false}, {"Box", false},
      // The rest, so that every keyword meets the masks below.
      {"box", true},    {"const", true},   {"enum", true},   {"final", true},
      {"impl", true},   {"match", true},   {"mod", true},    {"move", true},
      {"struct", true}, {"true", true},    {"type", true},
  };
  for (auto [word, want] : cases) {
    SCOPED_TRACE(word);
    EXPECT_EQ(is_keyword(word), want);
    // The masks that callers test before is_keyword never refuse a keyword.
    if (want) {
      // `char` may be signed, and a negative value must not become an array index.
      const auto first = static_cast<unsigned char>(word[0]);
      // One bit per word length in the entry for the first byte: `as` needs bit 2 in the entry for
      // `a`.
      EXPECT_NE(kKeywordLengths.by_first[first] & (1u << std::strlen(word)), 0u);
      // One bit per second letter, so `as` needs bit 18, for `s`. The remainder by 32 folds case:
      // `S` is 83 and `s` is 115, and both give 19, so `Self` and `self` share an entry.
      EXPECT_NE(kKeywordLengths.second[first % 32] & (1u << (word[1] - 'a')), 0u);
    }
  }
}

}  // namespace
}  // namespace kestrix
