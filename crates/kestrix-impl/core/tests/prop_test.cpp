// Field roles: which field is the from, source, backtrace and distinct
// backtrace field, the span of the source expression, and the enum-wide
// questions.
#include <gtest/gtest.h>

#include <string>

#include "expand/helpers.h"
#include "parsed.h"
#include "prop.h"
#include "span.h"

namespace kestrix {
namespace {

// A field's member as text ("-" for no field).
std::string name_of(const TokenBuffer& buf, const ast::Field* f) {
  if (f == nullptr) return "-";
  if (f->member.named) return std::string(buf.text_of(f->member.ident));
  return std::to_string(f->member.index);
}

struct RoleCase {
  const char* input;
  const char* from;
  const char* source;
  const char* backtrace;
  const char* distinct_backtrace;
  const char* source_span;  // text under source_span of the source field
};

TEST(FieldRoles, Table) {
  const RoleCase cases[] = {
      // By name when nothing is marked.
      {"struct S { source: io::Error, cause: fmt::Error }", "-", "source", "-",
       "-", "source"},
      // An attribute beats the name.
      {"struct S { source: io::Error, #[source] cause: fmt::Error }", "-",
       "cause", "-", "-", "source"},
      {"struct S { source: io::Error, #[from] other: fmt::Error }", "other",
       "other", "-", "-", "from"},
      // Either attribute qualifies; the first in order wins.
      {"struct S { #[source] a: A, #[from] b: B }", "b", "a", "-", "-",
       "source"},
      {"struct S(#[from] io::Error);", "0", "0", "-", "-", "from"},
      // A raw identifier prints with its prefix and is no source by name.
      {"struct S { r#source: io::Error }", "-", "-", "-", "-", ""},
      {"struct S(u8, io::Error);", "-", "-", "-", "-", ""},
      {"struct S { bt: std::backtrace::Backtrace }", "-", "-", "bt", "bt", ""},
      {"struct S { bt: Option<Backtrace> }", "-", "-", "-", "-", ""},
      {"struct S { #[backtrace] bt: Option<Backtrace> }", "-", "-", "bt", "bt",
       ""},
      // The attribute beats the type, wherever it stands.
      {"struct S { a: Backtrace, #[backtrace] b: Backtrace }", "-", "-", "b",
       "b", ""},
      {"struct S { a: Backtrace, b: Backtrace }", "-", "-", "a", "a", ""},
      {"struct S { #[from] #[backtrace] source: E }", "source", "source",
       "source", "-", "from"},
      {"struct S { #[from] source: E, backtrace: Backtrace }", "source",
       "source", "backtrace", "backtrace", "from"},
      {"struct S(#[from] E, Backtrace);", "0", "0", "1", "1", "from"},
      // A source field that is the backtrace is not the from field: the
      // backtrace stays distinct.
      {"struct S { #[source] #[backtrace] source: E }", "-", "source",
       "source", "source", "source"},
  };
  for (const RoleCase& c : cases) {
    SCOPED_TRACE(c.input);
    test::Parsed p(c.input);
    ASSERT_NE(p.st(), nullptr);
    const FieldList& fields = p.st()->fields;
    EXPECT_EQ(name_of(p.buf(), from_field(fields)), c.from);
    const ast::Field* src = source_field(p.buf(), fields);
    EXPECT_EQ(name_of(p.buf(), src), c.source);
    EXPECT_EQ(name_of(p.buf(), backtrace_field(p.buf(), fields)), c.backtrace);
    EXPECT_EQ(name_of(p.buf(), distinct_backtrace_field(p.buf(), fields)),
              c.distinct_backtrace);
    if (src != nullptr) {
      EXPECT_EQ(p.text(source_span(p.buf(), *src)), c.source_span);
    }
  }
}

TEST(FieldRoles, MemberSpans) {
  struct Case {
    const char* input;
    const char* underlined;  // member_span of the first field
  } cases[] = {
      {"struct S { inner: u8 }", "inner"},
      {R"(#[error("x {0}")] struct S(u8);)", R"("x {0}")"},
      {"#[error(transparent)] struct S(u8);", "transparent"},
      {"struct S(u8);", "<call site>"},
      // A tuple field without attributes of its own falls back on the span
      // that gives its holder's unnamed members their position.
      {"struct S(#[from] io::Error);", "<call site>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    test::Parsed p(c.input);
    ASSERT_NE(p.st(), nullptr);
    ASSERT_FALSE(p.st()->fields.empty());
    EXPECT_EQ(p.text(member_span(p.buf(), p.st()->fields[0].member)),
              c.underlined);
  }
}

TEST(FieldRoles, TypeIsBacktraceAndOption) {
  struct Case {
    const char* ty;
    bool backtrace;
    bool option;
    const char* unoptional;  // spelled tokens of unoptional_type
  } cases[] = {
      {"Backtrace", true, false, "Backtrace"},
      {"std::backtrace::Backtrace", true, false, "std : : backtrace : : Backtrace"},
      {"my::own::Backtrace", true, false, "my : : own : : Backtrace"},
      {"<X as Y>::Backtrace", true, false, "< X as Y > : : Backtrace"},
      {"Backtrace<>", true, false, "Backtrace < >"},
      {"Backtrace<T>", false, false, "Backtrace < T >"},
      {"Backtrace()", false, false, "Backtrace ( )"},
      {"Option<Backtrace>", false, true, "Backtrace"},
      {"Box<Backtrace>", false, false, "Box < Backtrace >"},
      {"&'static Backtrace", false, false, "& ' static Backtrace"},
      {"(Backtrace)", false, false, "( Backtrace )"},
      {"backtrace::Backtraces", false, false, "backtrace : : Backtraces"},
      {"Option<std::io::Error>", false, true, "std : : io : : Error"},
      {"std::option::Option<E>", false, true, "E"},
      {"my::Option<E>", false, true, "E"},
      {"Option", false, false, "Option"},
      {"Option<E, F>", false, false, "Option < E , F >"},
      {"Option<'a>", false, false, "Option < ' a >"},
      {"Option<N = E>", false, false, "Option < N = E >"},
      {"(Option<E>)", false, false, "( Option < E > )"},
      {"Result<E, F>", false, false, "Result < E , F >"},
      {"Option<Option<E>>", false, true, "Option < E >"},
      // `$t:ty` fragments are judged by the type inside.
      {"$(Backtrace)", true, false, "Backtrace"},
      {"$($(std::backtrace::Backtrace))", true, false, "std : : backtrace : : Backtrace"},
      {"$(Option<Backtrace>)", false, true, "Backtrace"},
      {"Option<$(io::Error)>", false, true, "io : : Error"},
      {"$(Option<$(E)>)", false, true, "E"},
      {"$(E)", false, false, "E"},
      {"$((Backtrace))", false, false, "( Backtrace )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ty);
    test::Parsed p(std::string("struct S { f: ") + c.ty + " }", false);
    ASSERT_TRUE(p.decl.has_value());
    const syntax::TypeRef ty = p.field_type(0);
    EXPECT_EQ(type_is_backtrace(p.buf(), ty), c.backtrace);
    EXPECT_EQ(type_is_option(p.buf(), ty), c.option);
    Builder b(&p.buf());
    unoptional_type(b, p.buf(), ty);
    EXPECT_EQ(test::spelled(b.take()), c.unoptional);
  }
}

TEST(FieldRoles, EnumWide) {
  struct Case {
    const char* input;
    bool source;
    bool backtrace;
    bool display;
  } cases[] = {
      {"enum E {}", false, false, true},
      {"enum E { A, B(u8) }", false, false, false},
      {"enum E { #[error(transparent)] A(X), #[error(transparent)] B(Y) }", true,
       false, true},
      {"#[error(transparent)] enum E { A(X), B(Y) }", true, false, true},
      // Not every variant transparent, none with a display.
      {"enum E { #[error(transparent)] A(X), B }", true, false, false},
      {R"(enum E { #[error("a")] A, B(Backtrace) })", false, true, true},
      {R"(#[error("e")] enum E { A, B })", false, false, true},
      {"enum E { A { source: X }, B }", true, false, false},
      {"enum E { A(#[from] X), B { #[backtrace] t: Option<Backtrace> } }", true,
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    test::Parsed p(c.input);
    ASSERT_NE(p.en(), nullptr);
    EXPECT_EQ(has_source(p.buf(), *p.en()), c.source);
    EXPECT_EQ(has_backtrace(p.buf(), *p.en()), c.backtrace);
    EXPECT_EQ(has_display(*p.en()), c.display);
  }
}

}  // namespace
}  // namespace kestrix
