// The input model and the helper attributes: members, fallback spans,
// inheritance from the enum, type parameters in field types, and every attribute error
// with the text it underlines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "ast.h"
#include "syntax/parser.h"
#include "syntax/printer.h"
#include "parsed.h"
#include "test_util.h"

namespace kestrix {
namespace {

// A declaration through the lexer, the parser and the model, with the
// error it ended in (or "<ok>") and the source text of spans.
struct Model : test::Parsed {
  using Parsed::Parsed;
  std::string error() const {
    if (!input) return "<no input>";
    if (input->ok()) return "<ok>";
    const Error& e = input->error();
    return e.message + " @ " + test::underlined(source, lexed, e);
  }
};

using test::spelled;

TEST(ModelTest, AttributeErrors) {
  struct Case {
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {"struct S { #[source] #[source] a: E }",
       "duplicate #[source] attribute @ #[source]"},
      {"struct S { #[backtrace] #[backtrace] a: E }",
       "duplicate #[backtrace] attribute @ #[backtrace]"},
      {"struct S { #[from] #[from] a: E }",
       "duplicate #[from] attribute @ #[from]"},
      {"#[error(transparent)] #[error(transparent)] struct S(E);",
       "duplicate #[error(transparent)] attribute @ #[error(transparent)]"},
      {"#[error(transparent)] #[error(transparent, x)] struct S(E);",
       "duplicate #[error(transparent)] attribute @ #[error(transparent, x)]"},
      {"#[error(\"a\")] #[error(\"b\")] struct S;",
       "only one #[error(...)] attribute is allowed @ #[error(\"b\")]"},
      {"#[error(\"a\")] #[error(5)] struct S;",
       "expected string literal @ 5"},
      // A lone literal read apart from a plain one: with a suffix, or
      // after a display.
      {"#[error(\"a\"x)] struct S;", "expected string literal @ \"a\"x"},
      {"#[error(\"a\")] #[error(\"b\"x)] struct S;",
       "expected string literal @ \"b\"x"},
      {"#[error(\"a\")] #[error(\"\\n\")] struct S;",
       "only one #[error(...)] attribute is allowed @ #[error(\"\\n\")]"},
      {"struct S { #[source(x)] a: E }", "unexpected token in attribute @ ("},
      {"struct S { #[source = x] a: E }", "unexpected token in attribute @ ="},
      {"struct S { #[backtrace(x)] a: E }",
       "unexpected token in attribute @ ("},
      {"#[error] struct S;",
       "expected attribute arguments in parentheses: #[error(...)] @ error"},
      {"#[error = \"x\"] struct S;", "expected parentheses: #[error(...)] @ ="},
      {"#[error(x)] struct S;", "expected string literal @ x"},
      {"#[error(r#transparent)] struct S;",
       "expected string literal @ r#transparent"},
      {"#[error((\"x\"))] struct S;", "expected string literal @ ("},
      {"#[error()] struct S;",
       "unexpected end of input, expected string literal @ )"},
      {"#[error(transparent, \"x\")] struct S(E);", "unexpected token @ ,"},
      {"#[error(\"x\", .5u8)] struct S;", "expected unsuffixed integer @ 5u8"},
      {"#[error(\"x\", .99999999999)] struct S;",
       "number too large to fit in target type @ 99999999999"},
      {"#[error(\"x\", (a, .0u8))] struct S;",
       "expected unsuffixed integer @ 0u8"},
      {"union U { a: u32 }",
       "union as errors are not supported @ union U { a: u32 }"},
      {"#[doc = \"x\"] union U { a: u32 }",
       "union as errors are not supported @ #[doc = \"x\"] union U { a: u32 }"},
      // The struct's attributes come before its fields; fields in order.
      {"#[error] struct S { #[source(x)] a: E }",
       "expected attribute arguments in parentheses: #[error(...)] @ error"},
      {"struct S { #[source(x)] a: E, #[from] #[from] b: E }",
       "unexpected token in attribute @ ("},
      // Enum: its own attributes, then each variant's, then its fields.
      {"enum E { A(#[source] #[source] E), #[error] B }",
       "duplicate #[source] attribute @ #[source]"},
      {"enum E { #[error] A(#[source] #[source] E) }",
       "expected attribute arguments in parentheses: #[error(...)] @ error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Model m(c.source);
    EXPECT_EQ(m.error(), c.expected);
  }
}

TEST(ModelTest, AttributesThatAreAccepted) {
  const char* cases[] = {
      "#[from(Other)] #[from = x] struct S;",
      "struct S { #[from] #[from(Other)] a: E }",
      "#[errors(x)] #[my::error(y)] #[doc = \"d\"] struct S;",
      "#[error(\"a\")] #[error(transparent)] struct S(E);",
      "#[error(\"x\" + 1)] struct S;",
  };
  for (const char* src : cases) {
    SCOPED_TRACE(src);
    Model m(src);
    EXPECT_TRUE(m.ok()) << m.error();
  }
  Model m("#[error(\"a\")] #[error(transparent)] struct S(E);");
  ASSERT_TRUE(m.ok());
  EXPECT_TRUE(m.holder().attrs.has_display());
  EXPECT_TRUE(m.holder().attrs.transparent);
  EXPECT_EQ(m.text(*ast::span(m.model()->formats, m.holder().attrs)), "\"a\"");

  Model from("struct S { #[from] #[from(Other)] a: E }");
  ASSERT_TRUE(from.ok());
  EXPECT_TRUE(from.field(0).attrs.from);
  Model skipped("#[from(Other)] struct S;");
  ASSERT_TRUE(skipped.ok());
  EXPECT_FALSE(skipped.holder().attrs.from);
}

// Display argument rewriting: `.name` and `.0` where an expression starts.
TEST(ModelTest, DisplayArguments) {
  struct Case {
    const char* args;
    const char* expected;
  };
  const Case cases[] = {
      {"", ""},
      {", .len, .0", ", len, _0"},
      {", self.0, x.y", ", self.0, x.y"},
      {", .0.len()", ", _0.len()"},
      {", (.a, .b)", ", (a, b)"},
      {", f(.a)", ", f(a)"},
      {", -.x, &.x, !.x, *.x", ", -x, &x, !x, *x"},
      {", a + .b", ", a + b"},
      {", n = .x", ", n = x"},
      {", if .a { 1 } else { 2 }", ", if a { 1 } else { 2 }"},
      {" .y", ".y"},
      {", .self, .match", ", .self, .match"},
      {", .0.1", ", .0.1"},
      {", ._", ", ._"},
      {", .r#type", ", r#type"},
      {", [.a], {.b}", ", [a], {b}"},
      {", a && .b, c == .d, e -> .f", ", a && b, c == d, e -> f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // The literal names no field, so the shorthand adds nothing.
    Model m(std::string("#[error(\"x\"") + c.args + ")] struct S;");
    ASSERT_TRUE(m.ok()) << m.error();
    const Display& d = *m.display();
    EXPECT_EQ(spelled(m.arguments(d)), spelled(test::lex_or_fail(c.expected).tokens));
  }
}

TEST(ModelTest, RebuiltGroupSpansTheGroupAsWritten) {
  Model m("#[error(\"x\", (.a, .b))] struct S;");
  ASSERT_TRUE(m.ok()) << m.error();
  const TokenBuffer args = m.arguments(*m.display());
  ASSERT_EQ(args[1].kind, TokenKind::Open);
  EXPECT_EQ(m.text(args[1].whole), "(.a, .b)");
  // The rewritten `_0` lands on the integer it replaces.
  Model n("#[error(\"x\", .0)] struct S;");
  ASSERT_TRUE(n.ok()) << n.error();
  const TokenBuffer a2 = n.arguments(*n.display());
  ASSERT_EQ(a2.size(), 2u);
  EXPECT_EQ(a2.text_of(1), "_0");
  EXPECT_EQ(n.text(a2[1].span), "0");
}

TEST(ModelTest, MembersAndFallbackSpans) {
  Model lit("#[error(\"boom\")] struct S(A, B);");
  ASSERT_TRUE(lit.ok()) << lit.error();
  ASSERT_EQ(lit.field_count(), 2u);
  EXPECT_FALSE(lit.field(1).member.named);
  EXPECT_EQ(lit.field(1).member.index, 1u);
  EXPECT_EQ(lit.text(lit.field(1).member.span), "\"boom\"");

  Model tr("#[error(transparent)] struct S(A);");
  ASSERT_TRUE(tr.ok());
  EXPECT_EQ(tr.text(tr.field(0).member.span), "transparent");

  Model none("struct S(A);");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.field(0).member.span, kCallSite);

  Model named("struct S { a: A, r#b: B }");
  ASSERT_TRUE(named.ok());
  EXPECT_TRUE(named.field(1).member.named);
  EXPECT_EQ(named.buf().text_of(named.field(1).member.ident), "r#b");
  // A named member stands at its identifier.
  EXPECT_EQ(named.text(named.field(1).member.span), "r#b");

  // A variant without attributes takes the enum's format span; one with
  // its own attribute takes its own.
  Model en("#[error(\"enum fmt\")] enum E { A(X), #[error(\"own\")] B(Y), "
           "#[error(transparent)] C(Z) }");
  ASSERT_TRUE(en.ok()) << en.error();
  EXPECT_EQ(en.text(en.field(0, 0).member.span), "\"enum fmt\"");
  EXPECT_EQ(en.text(en.field(0, 1).member.span), "\"own\"");
  EXPECT_EQ(en.text(en.field(0, 2).member.span), "transparent");
}

TEST(ModelTest, EnumInheritance) {
  Model m(
      "#[error(\"{0}\")] enum E { A(X), B(Y, Z), #[error(\"own\")] C, "
      "#[error(transparent)] D(W) }");
  ASSERT_TRUE(m.ok()) << m.error();
  // Inherited copies, expanded against each variant's own fields.
  ASSERT_TRUE(m.display(0) && m.display(1));
  EXPECT_NE(m.display(0), m.display(1));
  EXPECT_EQ(m.literal_value(*m.display(0)), "{field__0}");
  EXPECT_EQ(canonical_text(m.arguments(*m.display(0))),
            canonical_text(m.arguments(*m.display(1))));
  EXPECT_EQ(m.display(0)->attribute.begin, m.decl->attrs(m.decl->decl)[0].range.begin);
  EXPECT_EQ(m.display(0)->attribute.end, m.decl->attrs(m.decl->decl)[0].range.end);
  EXPECT_EQ(m.literal_value(*m.display(2)), "own");
  // Own transparent marker plus the enum's display (validation refuses it).
  EXPECT_TRUE(m.holder(3).attrs.transparent);
  EXPECT_TRUE(m.holder(3).attrs.has_display());
  // The enum's own display is never expanded.
  EXPECT_EQ(m.literal_value(*m.display(test::Parsed::kType)), "{0}");

  Model t("#[error(transparent)] enum E { A(X), #[error(\"own\")] B(Y) }");
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_TRUE(t.holder(0).attrs.transparent);
  EXPECT_FALSE(t.holder(0).attrs.has_display());
  EXPECT_FALSE(t.holder(1).attrs.transparent);
  EXPECT_TRUE(t.holder(1).attrs.has_display());

  Model empty("enum E {}");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.model()->holders.empty());
  EXPECT_TRUE(empty.model()->is_enum);
}

TEST(ModelTest, ContainsGeneric) {
  struct Case {
    const char* ty;
    bool generic;
  };
  const Case cases[] = {
      {"T", true},           {"Box<T>", true},       {"Vec<Option<T>>", true},
      {"Result<(), T>", true}, {"&T", false},         {"(T, u8)", false},
      {"[T; 2]", false},     {"T::Err", false},      {"<T as Tr>::Out", false},
      {"fn(T)", false},      {"U", false},           {"'a", false},
      {"Box<dyn Error + 'static>", false},           {"N", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ty);
    if (std::string(c.ty) == "'a") continue;
    Model m(std::string("struct S<'a, T, const N: usize> { f: ") + c.ty +
            " }");
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m.field(0).ty.mentions_param, c.generic);
  }
}

// Two from types share a key exactly when their tokens are the same:
// spacing counts only where punctuation joins the next token, and a type
// written `Self` has the key of `Self` itself.
TEST(ModelTest, TypeKeys) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"io::Error", "io::Error", true},
      {"io::Error", "std::io::Error", false},
      {"fmt::Error", "io::Error", false},
      {"a::b::Error", "a::c::Error", false},
      {"& 'a str", "&'a str", true},
      {"(u8, u16)", "(u8,u16)", true},
      {"Vec<Vec<u8>>", "Vec<Vec<u8> >", false},
      {"Box<[u8]>", "Box<(u8)>", false},
      {"Wrap<1>", "Wrap<\"1\">", false},
      {"&'static str", "&'static str", true},
      {"Self", "Self", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    Model m(std::string("enum E<T> { A(#[from] ") + c.a + "), B(#[from] " + c.b +
            "), C(T) }");
    ASSERT_TRUE(m.ok()) << m.error();
    const uint32_t a = m.field(0, 0).ty.key;
    const uint32_t b = m.field(0, 1).ty.key;
    ASSERT_LT(a, m.model()->key_count);
    ASSERT_LT(b, m.model()->key_count);
    EXPECT_EQ(a == b, c.same);
    EXPECT_EQ(a == m.model()->self_key, std::string(c.a) == "Self");
  }
}

// The first types are compared one by one and the rest by hash: a type
// keeps its key across the change, whichever side it was first met on.
TEST(ModelTest, TypeKeysPastTheFirstFew) {
  std::string decl = "enum E<T> {";
  const int kTypes = 20;
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kTypes; ++i)
      decl += " V" + std::to_string(round) + "_" + std::to_string(i) + "(#[from] W" +
              std::to_string(i) + (i % 2 == 0 ? "<T>)," : "),");
  decl += " }";
  Model m(decl);
  ASSERT_TRUE(m.ok()) << m.error();
  for (int i = 0; i < kTypes; ++i) {
    SCOPED_TRACE(i);
    const uint32_t first = m.field(0, i).ty.key;
    ASSERT_LT(first, m.model()->key_count);
    EXPECT_NE(first, m.model()->self_key);
    EXPECT_EQ(m.field(0, kTypes + i).ty.key, first);
    for (int j = 0; j < i; ++j) EXPECT_NE(m.field(0, j).ty.key, first);
  }
}

// Format-string shorthand: (fields, literal, arguments) in, (literal,
// arguments, as-display flag, bounds) out.
TEST(ShorthandTest, Table) {
  struct Case {
    const char* decl;
    const char* literal;
    const char* args;
    bool as_display;
    const char* bounds;
  };
  const Case cases[] = {
      {"#[error(\"failed {path} with {code:?}\")] struct S { path: P, code: C }",
       "failed {path} with {code:?}", ", path = (*path).as_display(), code = code",
       true, "0:Display 1:Debug"},
      {"#[error(\"code {0:x}, {1}\")] struct S(A, B);",
       "code {field__0:x}, {field__1}",
       ", field__0 = _0, field__1 = (*_1).as_display()", true,
       "0:LowerHex 1:Display"},
      // Bounds in field order, each once: written in order, out of order,
      // and a field met again.
      {"#[error(\"{a} {b:?} {a}\")] struct S { a: A, b: B }", "{a} {b:?} {a}",
       ", a = (*a).as_display(), b = b", true, "0:Display 1:Debug"},
      {"#[error(\"{b} {a:?} {b:?}\")] struct S { a: A, b: B }", "{b} {a:?} {b:?}",
       ", b = (*b).as_display(), a = a", true, "0:Debug 1:Debug 1:Display"},
      {"#[error(\"{1:?} {0} {1:?}\")] struct S(A, B);",
       "{field__1:?} {field__0} {field__1:?}",
       ", field__1 = _1, field__0 = (*_0).as_display()", true, "0:Display 1:Debug"},
      {"#[error(\"{0} {a}\", x)] struct S { a: A }", "{0} {a}",
       ", x, a = (*a).as_display()", true, "0:Display"},
      {"#[error(\"{a}\", x,)] struct S { a: A }", "{a}",
       ", x, a = (*a).as_display()", true, "0:Display"},
      {"#[error(\"{{a}} {{{a}}}\")] struct S { a: A }", "{{a}} {{{a}}}",
       ", a = (*a).as_display()", true, "0:Display"},
      {"#[error(\"{:?} {}\", x, y)] struct S { a: A }", "{:?} {}", ", x, y",
       false, ""},
      {"#[error(\"{r#type}\")] struct S { r#type: A }", "{r_type}",
       ", r_type = (*r#type).as_display()", true, "0:Display"},
      {"#[error(\"{_x:?}\")] struct S { a: A, _x: B }", "{field__x:?}",
       ", field__x = _x", false, "1:Debug"},
      // Argument names never collide: each placeholder keeps its own field.
      {"#[error(\"{r#type} {r_type}\")] struct S { r#type: A, r_type: B }",
       "{r_type} {field_r_type}",
       ", r_type = (*r#type).as_display(), field_r_type = (*r_type).as_display()",
       true, "0:Display 1:Display"},
      {"#[error(\"{_x:?} {field__x:?}\")] struct S { _x: A, field__x: B }",
       "{field__x:?} {field_field__x:?}",
       ", field__x = _x, field_field__x = field__x", false, "0:Debug 1:Debug"},
      {"#[error(\"{0} {field__0}\")] struct S(A);", "{field__0} {field_field__0}",
       ", field__0 = (*_0).as_display(), field_field__0 = field__0", true,
       "0:Display"},
      // A numbered placeholder met again reuses its made-up argument; one
      // whose argument name is taken by an explicit argument gets another.
      {"#[error(\"{0} {0:?}\")] struct S(A);", "{field__0} {field__0:?}",
       ", field__0 = (*_0).as_display()", true, "0:Debug 0:Display"},
      {"#[error(\"{0} {0}\", field__0 = 1)] struct S(A);", "{field_0} {field_0}",
       ", field__0 = 1, field_0 = (*_0).as_display()", true, "0:Display"},
      {"#[error(\"{r#type} {r_type} {field_0}\", r_type = 5, field_0 = 6)] "
       "struct S { r#type: A }",
       "{field_1} {r_type} {field_0}",
       ", r_type = 5, field_0 = 6, field_1 = (*r#type).as_display()", true,
       "0:Display"},
      {"#[error(\"{_x}\", _x = 1)] struct S { _x: A }", "{_x}", ", _x = 1",
       false, "0:Display"},
      {"#[error(\"{type}\", r#type = 1)] struct S;", "{type}", ", r#type = 1",
       false, ""},
      // Names are Unicode identifiers.
      {"#[error(\"{größe} {名前:?} {_ö}\")] struct S { größe: A, 名前: B, _ö: C }",
       "{größe} {名前:?} {field__ö}",
       ", größe = (*größe).as_display(), 名前 = 名前, field__ö = (*_ö).as_display()",
       true, "0:Display 1:Debug 2:Display"},
      {"#[error(\"{ÄRGER}\")] struct S { a: A }", "{ÄRGER}", "", false, ""},
      // A name given twice is the first field of that name.
      {"#[error(\"{a}\")] struct S { b: B, a: A, a: C }", "{a}",
       ", a = (*a).as_display()", true, "1:Display"},
      {"#[error(\"{msg}\", msg = .inner.len())] struct S { inner: A }",
       "{msg}", ", msg = inner.len()", false, ""},
      // An explicit name is read from the arguments as rewritten: `.a =`
      // names `a`, a `.b` after an expression names nothing.
      {"#[error(\"{a} {b}\", .a = 1, x.b = 2)] struct S { a: A, b: B }",
       "{a} {b}", ", a = 1, x.b = 2, b = (*b).as_display()", true,
       "0:Display 1:Display"},
      {"#[error(\"{code}\", code = 5)] struct S { code: A }", "{code}",
       ", code = 5", false, "0:Display"},
      // A plain name that is no field is left to the compiler's capture; a
      // keyword gets an argument.
      {"#[error(\"limit {MAX}\")] struct S { a: A }", "limit {MAX}", "",
       false, ""},
      {"#[error(\"value {a:#x} {a:>8}\")] struct S { a: A }",
       "value {a:#x} {a:>8}", ", a = a", false, "0:Display 0:LowerHex"},
      {"#[error(\"{a} {a:?}\")] struct S { a: A }", "{a} {a:?}",
       ", a = (*a).as_display()", true, "0:Debug 0:Display"},
      {"#[error(\"{a:?} {a}\")] struct S { a: A }", "{a:?} {a}", ", a = a",
       false, "0:Debug 0:Display"},
      {"#[error(\"{self}\")] struct S;", "{self}", ", self = self", false,
       ""},
      {"#[error(\"{0}\")] struct S { a: A }", "{0}", "", false, ""},
      {"#[error(\"x{12\")] struct S(A);", "x{12", "", false, ""},
      {"#[error(\"x{abc\")] struct S(A);", "x{abc", "", false, ""},
      {"#[error(\"{0} {abc} {_y}\")] struct S(A);", "{field__0} {abc} {field__y}",
       ", field__0 = (*_0).as_display(), field__y = _y", true, "0:Display"},
      {"#[error(r#\"raw {a}\"#)] struct S { a: A }", "raw {a}",
       ", a = (*a).as_display()", true, "0:Display"},
      {"#[error(\"{a:e}{a:E}{a:o}{a:b}{a:p}{a:X}\")] struct S { a: A }",
       "{a:e}{a:E}{a:o}{a:b}{a:p}{a:X}", ", a = a", false,
       "0:Octal 0:UpperHex 0:Pointer 0:Binary 0:LowerExp 0:UpperExp"},
      // The rewrite is abandoned: everything stays as parsed.
      {"#[error(\"{a} oops {\")] struct S { a: A }", "{a} oops {", "", false,
       ""},
      {"#[error(\"{99999999999}\")] struct S(A);", "{99999999999}", "", false,
       ""},
      {"#[error(\"{a:?\")] struct S { a: A }", "{a:?", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decl);
    Model m(c.decl);
    ASSERT_TRUE(m.ok()) << m.error();
    const Display& d = *m.display();
    EXPECT_EQ(m.literal_value(d), c.literal);
    EXPECT_EQ(spelled(m.arguments(d)), spelled(test::lex_or_fail(c.args).tokens));
    EXPECT_EQ(d.uses_as_display, c.as_display);
    EXPECT_EQ(m.bounds_text(d), c.bounds);
  }
}

// Added tokens stand at the literal and resolve at the call site, except
// a named field's value, which resolves as the field's own identifier.
TEST(ShorthandTest, AddedTokensCarryTheLiteralSpan) {
  Model m("#[error(\"{a} {b:?}\")] struct S { a: A, b: B }");
  ASSERT_TRUE(m.ok()) << m.error();
  const TokenBuffer args = m.arguments(*m.display());
  std::string resolved;
  for (uint32_t i = 0; i < args.size(); ++i) {
    EXPECT_EQ(m.text(args[i].span), "\"{a} {b:?}\"") << i;
    const SpanId r = args[i].resolve;
    resolved += r == kCallSite ? "." : m.text(r);
  }
  // ", a = (*a).as_display(), b = b"
  EXPECT_EQ(resolved, ".....a........b");
  Model t("#[error(\"{0}\")] struct S(A);");
  ASSERT_TRUE(t.ok()) << t.error();
  for (const Token& tok : t.arguments(*t.display()).tokens) {
    EXPECT_EQ(tok.resolve, kCallSite);
  }
}

// An unchanged text keeps the input literal (raw or escaped, as written);
// a changed one becomes an ordinary string literal at the literal's span.
TEST(ShorthandTest, UnchangedLiteralIsTheInputToken) {
  struct Case {
    const char* decl;
    bool kept;
    const char* text;
  };
  const Case cases[] = {
      {"#[error(\"{a}\")] struct S { a: A }", true, "\"{a}\""},
      {"#[error(r\"a\\b {MAX}\")] struct S;", true, "r\"a\\b {MAX}\""},
      {"#[error(\"\\u{202e}{a}\")] struct S { a: A }", true,
       "\"\\u{202e}{a}\""},
      {"#[error(\"{a\")] struct S { a: A }", true, "\"{a\""},
      {"#[error(r\"\\{0}\")] struct S(A);", false, "\"\\\\{field__0}\""},
      {"#[error(\"\\u{202E}{0}\\u{2066}\")] struct S(A);", false,
       "\"\\u{202e}{field__0}\\u{2066}\""},
      // Quoted as it is unless a byte needs an escape: a quote, a control
      // character written raw.
      {"#[error(\"x {0}\")] struct S(A);", false, "\"x {field__0}\""},
      {"#[error(\"\xc3\xa9 {0}\")] struct S(A);", false, "\"\xc3\xa9 {field__0}\""},
      {"#[error(\"\\\"{0}\\\"\")] struct S(A);", false, "\"\\\"{field__0}\\\"\""},
      {"#[error(\"\t{0}\")] struct S(A);", false, "\"\\t{field__0}\""},
      {"#[error(\"\\0{0}\")] struct S(A);", false, "\"\\0{field__0}\""},
      // Longer texts: such a byte anywhere in them, and the bytes of other
      // characters, which need no escape.
      {"#[error(\"abcdefgh {0} ijklmnopq\")] struct S(A);", false,
       "\"abcdefgh {field__0} ijklmnopq\""},
      {"#[error(\"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 {0}\")] struct S(A);", false,
       "\"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 {field__0}\""},
      {"#[error(\"abcdefghijk\\\"{0}\")] struct S(A);", false,
       "\"abcdefghijk\\\"{field__0}\""},
      {"#[error(\"abcdefghijklmno\\\\{0}\")] struct S(A);", false,
       "\"abcdefghijklmno\\\\{field__0}\""},
      {"#[error(\"{0} abcdef\tgh\")] struct S(A);", false,
       "\"{field__0} abcdef\\tgh\""},
      {"#[error(\"abcdefgh\xe2\x80\xae {0}\")] struct S(A);", false,
       "\"abcdefgh\\u{202e} {field__0}\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decl);
    Model m(c.decl);
    ASSERT_TRUE(m.ok()) << m.error();
    const Display& d = *m.display();
    EXPECT_EQ(d.literal_index != kNone, c.kept);
    EXPECT_EQ(m.literal_text(d), c.text);
  }
}

TEST(ShorthandTest, EachVariantExpandsItsOwnCopy) {
  Model m("#[error(\"{a} {0}\")] enum E { A { a: X }, B(Y) }");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m.literal_value(*m.display(0)), "{a} {0}");
  EXPECT_EQ(m.bounds_text(*m.display(0)), "0:Display");
  EXPECT_EQ(m.literal_value(*m.display(1)), "{a} {field__0}");
  EXPECT_EQ(spelled(m.arguments(*m.display(1))),
            spelled(test::lex_or_fail(", field__0 = (*_0).as_display()").tokens));
}

// Holders with many fields: names are looked up alike on either side of
// the point where a short list gives way to a hash index (every field
// named once, then the first and the last again, with other traits).
TEST(ShorthandTest, ManyNamedFields) {
  // Up to eight fields are searched in order, more are indexed; the name
  // list of the shorthand turns into a hash index past sixteen names.
  for (int n : {7, 8, 9, 15, 16, 17, 40}) {
    SCOPED_TRACE(n);
    std::string lit, fields, args, bounds;
    for (int i = 0; i < n; ++i) {
      const std::string f = "f" + std::to_string(i);
      lit += "{" + f + "}";
      fields += f + ": A, ";
      args += ", " + f + " = (*" + f + ").as_display()";
    }
    const std::string last = "f" + std::to_string(n - 1);
    lit += " {f0:?} {" + last + ":x}";
    for (int i = 0; i < n; ++i) {
      if (i == 0) bounds += "0:Debug ";
      bounds += std::to_string(i) + ":Display";
      if (i == n - 1) bounds += " " + std::to_string(i) + ":LowerHex";
      if (i + 1 < n) bounds += " ";
    }
    Model m("#[error(\"" + lit + "\")] struct S { " + fields + "}");
    ASSERT_TRUE(m.ok()) << m.error();
    const Display& d = *m.display();
    EXPECT_EQ(m.literal_value(d), lit);
    EXPECT_EQ(spelled(m.arguments(d)), spelled(test::lex_or_fail(args).tokens));
    EXPECT_TRUE(d.uses_as_display);
    EXPECT_EQ(m.bounds_text(d), bounds);
  }
}

// Positions get made-up argument names (`{0}` is `{field__0}`): a few are
// kept aside in the shorthand's own memory, more in the arena, and a
// position named again reuses its name on either side of that point.
TEST(ShorthandTest, ManyPositions) {
  for (int n : {3, 4, 5, 9}) {
    SCOPED_TRACE(n);
    std::string lit, value, fields, args, bounds;
    for (int i = 0; i < n; ++i) {
      const std::string k = std::to_string(i);
      lit += "{" + k + "}";
      value += "{field__" + k + "}";
      fields += "A, ";
      args += ", field__" + k + " = (*_" + k + ").as_display()";
    }
    const std::string last = std::to_string(n - 1);
    lit += " {0:?} {" + last + ":x}";
    value += " {field__0:?} {field__" + last + ":x}";
    for (int i = 0; i < n; ++i) {
      if (i == 0) bounds += "0:Debug ";
      bounds += std::to_string(i) + ":Display";
      if (i == n - 1) bounds += " " + std::to_string(i) + ":LowerHex";
      if (i + 1 < n) bounds += " ";
    }
    Model m("#[error(\"" + lit + "\")] struct S(" + fields + ");");
    ASSERT_TRUE(m.ok()) << m.error();
    const Display& d = *m.display();
    EXPECT_EQ(m.literal_value(d), value);
    EXPECT_EQ(spelled(m.arguments(d)), spelled(test::lex_or_fail(args).tokens));
    EXPECT_EQ(m.bounds_text(d), bounds);
  }
}

// A format text naming thousands of fields, in descending order and each
// twice: one argument and one bound per field, bounds in field order, and
// time that grows linearly (an argument list searched per placeholder, or
// bounds kept sorted by insertion, made this quadratic).
TEST(ShorthandTest, ThousandsOfPlaceholdersInAnyOrder) {
  auto decl = [](int n) {
    std::string lit;
    for (int i = n - 1; i >= 0; --i) lit += "{" + std::to_string(i) + "}{" + std::to_string(i) + "}";
    std::string s = "#[error(\"" + lit + "\")] struct S(";
    for (int i = 0; i < n; ++i) s += "u8,";
    return s + ");";
  };
  // Lexing, parsing and the model together; the best of three runs.
  auto seconds = [&](int n) {
    const std::string text = decl(n);
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
      auto start = std::chrono::steady_clock::now();
      Model m(text);
      EXPECT_TRUE(m.ok()) << m.error();
      best = std::min(best, std::chrono::duration<double>(
                                std::chrono::steady_clock::now() - start).count());
    }
    return best;
  };
  const int n = 20000;
  Model m(decl(n));
  ASSERT_TRUE(m.ok()) << m.error();
  const Display& d = *m.display();
  ASSERT_EQ(d.bounds.size(), static_cast<uint32_t>(n));
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(m.model()->formats.bounds[d.bounds.begin + i],
              (FieldBound{static_cast<uint32_t>(i), Trait::Display}));
  }
  // `, field__i = (*_i).as_display()`: 11 tokens per field.
  EXPECT_EQ(d.added.size(), static_cast<uint32_t>(n));
  EXPECT_EQ(m.arguments(d).size(), 11u * n);
  double small = seconds(n / 4);
  double large = seconds(n);
  EXPECT_LT(large, 8 * small + 0.05) << "n/4: " << small << "s, n: " << large << "s";
}

// Raw placeholders the compiler cannot name are refused at the literal.
TEST(ShorthandTest, BadRawPlaceholders) {
  struct Case {
    const char* literal;
    const char* message;
  };
  const Case cases[] = {
      {"{r#}", "invalid format placeholder `{r#}`: expected an identifier "
               "after `r#`"},
      {"{r#1}", "invalid format placeholder `{r#1}`: expected an identifier "
                "after `r#`"},
      {"{r#self}",
       "invalid format placeholder `{r#self}`: cannot be a raw identifier"},
      {"x {r#crate:?}",
       "invalid format placeholder `{r#crate}`: cannot be a raw identifier"},
      {"{r#_}", "invalid format placeholder `{r#_}`: cannot be a raw "
                "identifier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    Model m(std::string("#[error(\"") + c.literal + "\")] struct S { a: A }");
    EXPECT_EQ(m.error(), std::string(c.message) + " @ \"" + c.literal + "\"");
  }
  // A raw identifier that is fine stays a name.
  Model ok("#[error(\"{r#match}\")] struct S;");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok.literal_value(*ok.display()), "{r_match}");
}

}  // namespace
}  // namespace kestrix
