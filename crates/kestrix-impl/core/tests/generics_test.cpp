// Generic bound inference: which field types mention a type parameter,
// how the collector groups predicates, and the where clauses emitted.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "generics.h"
#include "lib.h"
#include "parsed.h"

namespace kestrix {
namespace {

// Each spelling becomes the only field of a struct declaring `'a`, `T`, `U` and the const `N`. A
// bare parameter or one nested in plain path arguments counts, so `Vec<Option<T>>` is true. A
// reference, pointer, slice, array, tuple or function type ends the search even inside arguments,
// which is why `Box<&T>` is false.
TEST(ParamsInScope, Intersects) {
  struct Case {
    const char* ty;
    bool mentions;
  } cases[] = {
      {"T", true},
      {"Box<T>", true},
      {"Vec<Option<T>>", true},
      {"Result<(), T>", true},
      {"HashMap<u8, Vec<U>>", true},
      {"std::boxed::Box<T>", true},
      {"a::b<c::d<T>>::e", true},
      {"Foo<'a, T>", true},
      // `$t:ty` fragments, alone or as arguments.
      {"$(T)", true},
      {"$($(T))", true},
      {"Box<$(T)>", true},
      {"$(Vec<$(Option<T>)>)", true},
      {"$(&T)", false},
      {"$(u8)", false},
      {"u8", false},
      {"&T", false},
      {"&'a T", false},
      {"*const T", false},
      {"[T; 2]", false},
      {"[T]", false},
      {"(T,)", false},
      {"(T, u8)", false},
      {"(T)", false},
      {"T::Err", false},
      {"::T", false},
      {"a::T", false},
      {"T<>", false},
      {"<T as Trait>::Out", false},
      {"Box<dyn Error + 'static>", false},
      {"Box<dyn Fn(T)>", false},
      {"fn(T)", false},
      {"impl Into<T>", false},
      {"Foo<Item = T>", false},
      {"Box<&T>", false},
      // Lifetimes and const parameters are not in scope.
      {"Foo<'a>", false},
      {"N", false},
      {"Foo<N>", false},
      // Another identifier that merely starts like a parameter.
      {"Tx", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ty);
    test::Parsed p(std::string("struct S<'a, T, U, const N: usize> { f: ") +
                       c.ty + " }",
                   false);
    // The declaration is dereferenced on the next line, so a failed parse has to end the test
    // here; the remaining cases are then not run.
    ASSERT_TRUE(p.decl.has_value());
    ParamsInScope scope(p.buf(), p.decl->decl.generics);
    EXPECT_EQ(scope.intersects(p.field_type(0)), c.mentions);
  }
}

// Three ways to have no type parameter: only a lifetime, only a const parameter, no generics at
// all. In the second the field type `T` does match a declared name, but that name is a const, so
// the answer is still false.
TEST(ParamsInScope, NoTypeParameters) {
  for (const char* input : {"struct S<'a> { f: T }", "struct S<const T: u8> { f: T }",
                            "struct S { f: T }"}) {
    SCOPED_TRACE(input);
    test::Parsed p(input, false);
    ASSERT_TRUE(p.decl.has_value());
    ParamsInScope scope(p.buf(), p.decl->decl.generics);
    EXPECT_FALSE(scope.intersects(p.field_type(0)));
  }
}

// The collector keeps each type once, where it was first inserted, with
// its bounds in insertion order, each once.
TEST(InferredBounds, GroupsByTypeInInsertionOrder) {
  // Sized for three keys, so 0 to 2 are accepted and 9 is dropped. Six inserts leave two entries:
  // key 2 with Display then Error, and key 0 with Debug. Key 2 comes first because it was inserted
  // first, not because of its number.
  InferredBounds bounds(3);
  bounds.insert(2, TokenRange{10, 11}, Bound::Display);
  bounds.insert(0, TokenRange{20, 21}, Bound::Debug);
  bounds.insert(2, TokenRange{30, 31}, Bound::Error);
  bounds.insert(2, TokenRange{40, 41}, Bound::Display);
  bounds.insert(0, TokenRange{50, 51}, Bound::Debug);
  bounds.insert(9, TokenRange{60, 61}, Bound::Debug);  // no such key
  // Fatal, because both entries are indexed below.
  ASSERT_EQ(bounds.entries().size(), 2u);
  const InferredBounds::Entry& first = bounds.entries()[0];
  EXPECT_EQ(first.key, 2u);
  // The range of the first insert, 10, stands for the type; the later ranges 30 and 40 for the
  // same key add at most a bound.
  EXPECT_EQ(first.ty.begin, 10u);
  ASSERT_EQ(first.count, 2u);
  EXPECT_EQ(first.order[0], Bound::Display);
  EXPECT_EQ(first.order[1], Bound::Error);
  const InferredBounds::Entry& second = bounds.entries()[1];
  EXPECT_EQ(second.key, 0u);
  EXPECT_EQ(second.ty.begin, 20u);
  ASSERT_EQ(second.count, 1u);
  EXPECT_EQ(second.order[0], Bound::Debug);
  // A collector with no keys is valid and starts out empty.
  EXPECT_TRUE(InferredBounds(0).empty());
}

// Field types that mention a parameter get one key per token sequence:
// spacing takes no part, a trailing comma does.
TEST(InferredBounds, TypeKeysCompareTokens) {
  test::Parsed p("struct S<T> { a: Vec<T>, b: Vec < T >, c: Vec<T,>, "
                 "d: $(Vec<T>), e: Option<Vec<T>>, f: u8 }");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.field(0).ty.key, p.field(1).ty.key);
  EXPECT_NE(p.field(0).ty.key, p.field(2).ty.key);
  // A `$t:ty` fragment takes the key of its contents, so a type passed through a macro shares its
  // predicate with the same type written directly.
  EXPECT_EQ(p.field(0).ty.key, p.field(3).ty.key);
  EXPECT_NE(p.field(0).ty.key, p.field(4).ty.key);
  // `unoptional_key` is the key of the type inside the `Option`. It lets a source field of type
  // `Option<Vec<T>>` put its bounds on the entry that a plain `Vec<T>` field uses.
  EXPECT_EQ(p.field(0).ty.key, p.field(4).ty.unoptional_key);
  // `u8` mentions no parameter, so it gets no key and can't collect a bound.
  EXPECT_EQ(p.field(5).ty.key, kNone);
  // `Self` has a key of its own although no field has that type, which keeps the `Self` bounds in
  // a separate entry.
  EXPECT_NE(p.model()->self_key, kNone);
  EXPECT_NE(p.model()->self_key, p.field(0).ty.key);
}

// The where clauses of the emitted implementations: the declared
// predicates as written, then the inferred ones.
TEST(InferredBounds, WhereClauses) {
  // The enum case shows the grouping: A asks for `Vec<T>: Display`, B for `T: Debug` and again
  // `Vec<T>: Display`, C for `T: Display`. That leaves `Vec<T>` first with one bound, then `T`
  // with Debug and Display joined by `+`.
  struct Case {
    const char* name;
    const char* decl;
    // Spelled somewhere in the output, before the `{` of a body.
    const char* expected;
  } cases[] = {
      {"nothing to print", "#[error(\"x\")] struct S(u8);",
       "impl ::core::fmt::Display for S"},
      {"declared predicates as written",
       "#[error(\"x\")] struct S<T>(#[from] E) where T: Clone;",
       "From<E> for S<T> where T: Clone"},
      {"declared trailing comma as written",
       "#[error(\"x\")] struct S<T>(#[from] E) where T: Clone,;",
       "From<E> for S<T> where T: Clone,"},
      {"created where, insertion order kept, bounds joined and deduplicated",
       "enum E<T> { #[error(\"{0}\")] A(Vec<T>), #[error(\"{0:?} {1}\")] "
       "B(T, Vec<T>), #[error(\"{0}\")] C(T) }",
       "Display for E<T> where Vec<T>: ::core::fmt::Display, "
       "T: ::core::fmt::Debug + ::core::fmt::Display"},
      {"appended after the declared predicates",
       "#[error(\"{0}\")] struct S<T>(T) where T: Clone;",
       "Display for S<T> where T: Clone, T: ::core::fmt::Display"},
      {"no second comma after a trailing one",
       "#[error(\"x\")] struct S<T>(u8) where T: Clone,;",
       "for S<T> where T: Clone, Self: ::core::fmt::Debug + "
       "::core::fmt::Display"},
      {"sources without their Option, before the Self bounds",
       "#[error(\"x\")] struct S<T> { #[source] e: Option<Box<T>> }",
       "where Box<T>: std::error::Error + 'static, Self: ::core::fmt::Debug + "
       "::core::fmt::Display"},
      {"types compared by their tokens",
       "#[error(\"{0} {1} {2}\")] struct S<T>(Vec<T>, Vec < T >, Vec<T,>);",
       "where Vec<T>: ::core::fmt::Display, Vec<T,>: ::core::fmt::Display"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LexedSource lexed = test::lex_fragments(c.decl);
    TokenBuffer out = derive_error(lexed.tokens);
    const std::string text = test::spelled(out);
    // The ` {` appended to the expected text pins the end of the clause. Without it, an extra
    // predicate or a stray comma after the expected text would go unnoticed.
    EXPECT_NE(text.find(test::spelled_source(c.expected) + " {"),
              std::string::npos)
        << text;
    EXPECT_TRUE(test::colons_well_glued(out));
  }
}

TEST(InferredBounds, BoundsStartingWithColonsStaySeparate) {
  LexedSource lexed = test::lex_fragments("#[error(\"{0:?}\")] struct S<T>(T);");
  TokenBuffer out = derive_error(lexed.tokens);
  // `T: ::core::fmt::Debug`: the colon after the type is not joint, or the
  // compiler would read `:::`.
  const uint32_t where = test::find_token(out, "where", 1);
  // `kNone` means the word was not found, so it must be ruled out before it is used in index
  // arithmetic.
  ASSERT_NE(where, kNone);
  // Counting from `where`, `T` is at +1 and the colon at +2; the bound is checked before that
  // token is read.
  ASSERT_LT(where + 2, out.size());
  EXPECT_EQ(out[where + 2].ch, ':');
  EXPECT_EQ(out[where + 2].spacing, Spacing::Alone);
  EXPECT_TRUE(test::colons_well_glued(out));
}

// The inferred predicate is placed after the declared `T: Clone`, so this input would show it if
// the derive appended to the caller's tokens instead of its own output. Equal results from two
// runs also show that the first leaves nothing behind for the second.
TEST(InferredBounds, LeavesTheDeclarationAlone) {
  LexedSource lexed =
      test::lex_fragments("#[error(\"{0}\")] struct S<T>(T) where T: Clone;");
  const std::string before = test::spelled(lexed.tokens);
  TokenBuffer first = derive_error(lexed.tokens);
  TokenBuffer second = derive_error(lexed.tokens);
  EXPECT_EQ(test::spelled(first), test::spelled(second));
  EXPECT_EQ(test::spelled(lexed.tokens), before);
}

}  // namespace
}  // namespace kestrix
