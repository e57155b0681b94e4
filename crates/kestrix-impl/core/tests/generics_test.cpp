// Generic bound inference: which field types mention a type parameter,
// and the where clauses the collector builds.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "expand/helpers.h"
#include "generics.h"
#include "parsed.h"

namespace kestrix {
namespace {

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
    ASSERT_TRUE(p.decl.has_value());
    ParamsInScope scope(p.buf(), p.decl->decl.generics);
    EXPECT_EQ(scope.intersects(p.field_type(0)), c.mentions);
  }
}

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

TEST(InferredBounds, WhereClauses) {
  struct Case {
    const char* name;
    const char* decl;
    std::vector<std::pair<const char*, const char*>> inserts;
    const char* expected;
  } cases[] = {
      {"nothing to print", "struct S<T>;", {}, ""},
      {"declared predicates as written", "struct S<T> where T: Clone;", {},
       "where T: Clone"},
      {"declared trailing comma as written", "struct S<T> where T: Clone,;", {},
       "where T: Clone,"},
      {"created where, insertion order kept, bounds joined and deduplicated",
       "struct S<T>;",
       {{"T", "B"}, {"U", "A"}, {"T", "A"}, {"T", "B"}, {"U", "A"}},
       "where T: B + A, U: A"},
      {"appended after the declared predicates", "struct S<T> where T: Clone;",
       {{"T", "Copy"}}, "where T: Clone, T: Copy"},
      {"no second comma after a trailing one", "struct S<T> where T: Clone,;",
       {{"T", "Copy"}, {"Self", "Sized"}}, "where T: Clone, T: Copy, Self: Sized"},
      {"types and bounds compared by their tokens",
       "struct S<T>;",
       {{"Vec<T>", "std::error::Error + 'static"},
        {"Vec < T >", "std :: error :: Error + 'static"},
        {"Vec<T,>", "X"}},
       "where Vec<T>: std::error::Error + 'static, Vec<T,>: X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Parsed p(c.decl, false);
    ASSERT_TRUE(p.decl.has_value());
    InferredBounds bounds;
    for (const auto& [ty, bound] : c.inserts)
      bounds.insert(rust_tokens(Template::at_run_time(ty)),
                    rust_tokens(Template::at_run_time(bound)));
    TokenBuffer wc = bounds.augment_where_clause(p.buf(), p.decl->decl.generics);
    EXPECT_EQ(test::spelled(wc), test::spelled_source(c.expected));
    EXPECT_TRUE(test::colons_well_glued(wc));
  }
}

TEST(InferredBounds, BoundsStartingWithColonsStaySeparate) {
  test::Parsed p("struct S<T>;", false);
  ASSERT_TRUE(p.decl.has_value());
  InferredBounds bounds;
  bounds.insert(rust_tokens("T"), trait_tokens(Trait::Debug));
  TokenBuffer wc = bounds.augment_where_clause(p.buf(), p.decl->decl.generics);
  // `T: ::core::fmt::Debug`: the colon after the type is not joint, or the
  // compiler would read `:::`.
  ASSERT_GE(wc.size(), 3u);
  EXPECT_EQ(wc[2].ch, ':');
  EXPECT_EQ(wc[2].spacing, Spacing::Alone);
  EXPECT_EQ(test::spelled(wc), test::spelled_source("where T: ::core::fmt::Debug"));
}

TEST(InferredBounds, LeavesTheDeclarationAlone) {
  test::Parsed p("struct S<T> where T: Clone;", false);
  ASSERT_TRUE(p.decl.has_value());
  const std::string before = test::spelled(p.buf());
  InferredBounds bounds;
  bounds.insert(rust_tokens("T"), rust_tokens("Copy"));
  TokenBuffer first = bounds.augment_where_clause(p.buf(), p.decl->decl.generics);
  TokenBuffer second = bounds.augment_where_clause(p.buf(), p.decl->decl.generics);
  EXPECT_EQ(test::spelled(first), test::spelled(second));
  EXPECT_EQ(test::spelled(p.buf()), before);
}

}  // namespace
}  // namespace kestrix
