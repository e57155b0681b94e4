// Validation: borrowed source types, member identity, and which misuse is
// reported, over which tokens, when a declaration has several.
#include "valid.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ast.h"
#include "syntax/parser.h"
#include "test_util.h"

namespace kestrix {
namespace {

// ---------------------------------------------------------------------------
// contains_non_static_lifetime

struct LifetimeCase {
  const char* type;
  bool expected;
};

// Parses one type and asks whether a non-static lifetime counts in it. Text that does not parse
// returns false but records a failure first, so a row expecting false cannot pass that way.
bool lifetime_of(std::string_view type_text) {
  LexedSource lexed = test::lex_or_fail(type_text);
  const TokenBuffer& buf = lexed.tokens;
  syntax::Cursor c(buf, TokenRange{0, buf.size()}, kCallSite);
  syntax::Tree tree;
  Result<syntax::TypeId> ty = syntax::parse_type(c, tree);
  if (!ty.ok()) {
    ADD_FAILURE() << "type does not parse: " << ty.error().message;
    return false;
  }
  // Without this, a parser that stopped early would have its prefix judged instead, such as `dyn
  // Error` for `dyn Error + 'a`.
  EXPECT_TRUE(c.eof()) << "type not fully parsed";
  // A type id has meaning only within the tree that parsed it, so the reference carries both, and
  // the tree must live through the call.
  return ast::contains_non_static_lifetime(buf, syntax::TypeRef{&tree, ty.value()});
}

// A reference answers by its own lifetime, a path by the arguments of its last segment, and other
// kinds of type answer false. `Option<&'a str>` is true because the argument is a reference with
// 'a, while `Option<[&'a str; 2]>` is false because the search ends at the array. An omitted
// lifetime, as in `&str`, does not count, but a written `'_` does.
TEST(ContainsNonStaticLifetime, Types) {
  const LifetimeCase cases[] = {
      // References: only their own lifetime counts.
      {"&'a str", true},
      {"&'a mut T", true},
      {"&'_ str", true},
      {"&str", false},
      {"&mut str", false},
      {"&'static str", false},
      {"&'static mut T", false},
      {"&&'a str", false},          // the referenced type is not examined
      {"&'static &'a str", false},  // likewise
      // Paths: the arguments of the last segment, lifetimes and types.
      {"Cow<'a, str>", true},
      {"Cow<'_, str>", true},
      {"Cow<'static, str>", false},
      {"std::borrow::Cow<'a, str>", true},
      {"::std::borrow::Cow<'a, str>", true},
      {"Option<&'a str>", true},
      {"Option<&'static str>", false},
      {"Option<&str>", false},
      {"Vec<Option<&'b T>>", true},
      {"Vec<Vec<Cow<'x, str>>>", true},
      {"HashMap<K, &'a V>", true},
      {"Foo<'static, 'a>", true},  // any later argument decides
      {"Foo<T, U, 'a>", true},
      {"Foo<'static, T>", false},
      {"Foo<>", false},
      {"io::Error", false},
      {"E", false},
      {"<T as Trait>::Assoc<'a>", true},
      {"<T as Trait<'a>>::Assoc", false},  // only the last segment counts
      {"Foo<'a>::Bar", false},
      {"Foo<'a>::Bar<T>", false},
      // Arguments that are neither types nor lifetimes are skipped.
      {"Foo<Item = &'a str>", false},
      {"Foo<Item: 'a>", false},
      {"Foo<{ N }>", false},
      {"Foo<3>", false},
      // A parenthesized argument list has no lifetime arguments.
      {"Fn(&'a str) -> &'a str", false},
      // Every other kind of type is not looked into.
      {"Box<dyn Error + 'a>", false},
      {"Box<dyn Error + Send + 'static>", false},
      {"Option<Box<dyn Error + 'a>>", false},
      {"(&'a str,)", false},
      {"(&'a str)", false},
      {"[&'a str]", false},
      {"[&'a str; 2]", false},
      {"Option<[&'a str; 2]>", false},
      {"*const &'a str", false},
      {"fn(&'a str)", false},
      {"dyn Error + 'a", false},
      {"impl Error + 'a", false},
      {"!", false},
      {"_", false},
  };
  for (const LifetimeCase& tc : cases) {
    // Names the type in a failure message. EXPECT_EQ carries on after a mismatch, so one run shows
    // every wrong row.
    SCOPED_TRACE(tc.type);
    EXPECT_EQ(lifetime_of(tc.type), tc.expected);
  }
}

// ---------------------------------------------------------------------------
// same_member

TEST(SameMember, NamedByTextUnnamedByPosition) {
  // Tokens: 0 a, 1 a, 2 b, 3 r#a, 4 source
  LexedSource lexed = test::lex_or_fail("a a b r#a source");
  const TokenBuffer& buf = lexed.tokens;
  // The rows below name tokens by fixed index, so a different token count must stop the test here.
  // Five tokens also means that `r#a` was lexed as one identifier.
  ASSERT_EQ(buf.size(), 5u);
  // Sets the token index of the name and leaves the position at its default, which same_member
  // must ignore for a named member.
  auto named = [](uint32_t ident) {
    ast::Member m;
    m.named = true;
    m.ident = ident;
    return m;
  };
  auto unnamed = [](uint32_t index, SpanId span) {
    ast::Member m;
    m.named = false;
    m.index = index;
    m.span = span;
    return m;
  };
  struct Case {
    const char* what;
    ast::Member a, b;
    bool expected;
  };
  // Names are compared by text, not by token index: tokens 0 and 1 are both `a` and match, while
  // token 3 is `r#a` and does not match `a`. Positions are compared by number alone, so position 1
  // with span 3 equals position 1 with span 7.
  const Case cases[] = {
      {"same token", named(0), named(0), true},
      {"two tokens, same text", named(0), named(1), true},
      {"different text", named(0), named(2), false},
      {"raw identifier differs from plain", named(0), named(3), false},
      {"same position", unnamed(0, kCallSite), unnamed(0, kCallSite), true},
      {"span takes no part", unnamed(1, SpanId{3}), unnamed(1, SpanId{7}), true},
      {"different position", unnamed(0, kCallSite), unnamed(1, kCallSite),
       false},
      // A named member's unused index must not make it equal to a position.
      {"named against unnamed", named(0), unnamed(0, kCallSite), false},
      {"unnamed against named", unnamed(0, kCallSite), named(0), false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    EXPECT_EQ(ast::same_member(buf, tc.a, tc.b), tc.expected);
    // The comparison has to be symmetric, so each pair is also tried the other way round.
    EXPECT_EQ(ast::same_member(buf, tc.b, tc.a), tc.expected);
  }
}

// ---------------------------------------------------------------------------
// The rules and their order, over whole declarations.

constexpr const char* kOk = "ok";

// Builds the model of `source` and validates it: "ok", or
// "error: <message> @ <underlined text>". Model building must succeed.
std::string validate_text(std::string_view source) {
  LexedSource lexed = test::lex_fragments(source);
  Result<syntax::Tree> d = syntax::parse_derive_input(lexed.tokens);
  // The prefixes here and on the next failure differ from the `error: ` of a validation error, so
  // a row whose source fails before validation matches neither kOk nor an expected error.
  if (!d.ok()) return "parse error: " + d.error().message;
  Result<ast::Model> input = ast::from_syn(lexed.tokens, d.value());
  if (!input.ok()) return "model error: " + input.error().message;
  Result<Plan> s = validate(lexed.tokens, input.value());
  if (s.ok()) return kOk;
  return "error: " + s.error().message + " @ " +
         test::underlined(source, lexed, s.error());
}

struct RuleCase {
  const char* what;
  const char* source;
  // Compared as a whole string, so a row pins down both the message and the exact tokens the error
  // covers.
  const char* expected;  // kOk, or "error: <message> @ <underlined>"
};

// Validates each source and, where an error is expected, also runs the whole derive on it. Rows
// expecting kOk are not run through the derive here.
void run_cases(const std::vector<RuleCase>& cases) {
  for (const RuleCase& tc : cases) {
    SCOPED_TRACE(std::string(tc.what) + "\n" + tc.source);
    EXPECT_EQ(validate_text(tc.source), tc.expected);
    // A validation error is also the whole output of the derive.
    if (std::string_view(tc.expected) != kOk) {
      // derive_text formats a compile error just as validate_text does, so the same expected
      // string serves for both.
      EXPECT_EQ(test::derive_text(tc.source), tc.expected);
    }
  }
}

// These message macros end in `@ ` so that a row can append the underlined text by literal
// concatenation: FROM_ON_TYPE "#[from]" becomes one string ending in `field @ #[from]`. They must
// therefore stay plain string literals.
#define FROM_ON_TYPE                                                       \
  "error: not expected here; the #[from] attribute belongs on a specific " \
  "field @ "
#define SOURCE_ON_TYPE                                                       \
  "error: not expected here; the #[source] attribute belongs on a specific " \
  "field @ "
#define BACKTRACE_ON_TYPE                                              \
  "error: not expected here; the #[backtrace] attribute belongs on a " \
  "specific field @ "
// Underlines the display attribute, not the transparent one, whichever of them is written first.
#define BOTH_DISPLAYS \
  "error: cannot have both #[error(transparent)] and a display attribute @ "
// Structs and variants share this message but not the underlined text: the attribute for a struct,
// the whole variant for a variant.
#define ONE_FIELD "error: #[error(transparent)] requires exactly one field @ "
#define STRUCT_SOURCE \
  "error: transparent error struct can't contain #[source] @ "
#define VARIANT_SOURCE "error: transparent variant can't contain #[source] @ "
#define DUP_FROM "error: duplicate #[from] attribute @ "
#define DUP_SOURCE "error: duplicate #[source] attribute @ "
#define DUP_BACKTRACE "error: duplicate #[backtrace] attribute @ "
#define FIELD_TRANSPARENT                                                 \
  "error: #[error(transparent)] needs to go outside the enum or struct, " \
  "not on an individual field @ "
#define FROM_NOT_SOURCE                                                  \
  "error: #[from] is only supported on the source field, not any other " \
  "field @ "
#define FROM_FIELDS                                                \
  "error: deriving From requires no fields other than source and " \
  "backtrace @ "
#define LIFETIME                                                            \
  "error: non-static lifetimes are not allowed in the source of an error, " \
  "because std::error::Error requires the source is dyn Error + 'static @ "
#define FIELD_DISPLAY                                                     \
  "error: not expected here; the #[error(...)] attribute belongs on top " \
  "of a struct or an enum variant @ "
// Followed by the whole variant, with its attributes and discriminant but without the comma after
// it.
#define MISSING_DISPLAY "error: missing #[error(\"...\")] display attribute @ "
// Followed by the whole later field, with its attributes, visibility and name, where FROM_FIELDS
// is followed by the #[from] attribute alone.
#define SAME_FROM_TYPE                                                     \
  "error: cannot derive From because another variant has the same source " \
  "type @ "

// Where two attributes print alike, the one the error must point at is
// written with a space after its `#`, so the underlined text tells them
// apart.

TEST(Validate, AttributesOnTypesAndVariants) {
  // On a type or variant the checks run in the order #[from], #[source], #[backtrace], then
  // display against transparent, and the first hit is reported. With `#[backtrace] #[source]
  // #[from]` on a struct the error is therefore over `#[from]`, although it is written last. A
  // variant's own transparent marker also clashes with a display on the enum, and the underlined
  // text is then the enum's attribute, outside the variant. `#[from(X)]` and `#[serde(from =
  // "X")]` do not count as #[from].
  run_cases({
      {"from on a struct", "#[error(\"x\")] #[from] struct S { a: E }",
       FROM_ON_TYPE "#[from]"},
      {"source on a struct", "#[source] #[error(\"x\")] struct S(E);",
       SOURCE_ON_TYPE "#[source]"},
      {"backtrace on a struct", "#[backtrace] struct S;",
       BACKTRACE_ON_TYPE "#[backtrace]"},
      {"from on an enum", "#[from] enum E { A }", FROM_ON_TYPE "#[from]"},
      {"source on an enum", "#[source] enum E {}", SOURCE_ON_TYPE "#[source]"},
      {"backtrace on a variant",
       "enum E { #[error(\"a\")] A, #[error(\"b\")] #[backtrace] B }",
       BACKTRACE_ON_TYPE "#[backtrace]"},
      {"from on a variant", "enum E { #[from] A(io::Error) }",
       FROM_ON_TYPE "#[from]"},
      {"source on a variant", "enum E { #[source] A { source: io::Error } }",
       SOURCE_ON_TYPE "#[source]"},
      // The three field attributes are checked in a fixed order, whatever
      // order they are written in; display against transparent comes last.
      {"from before source and backtrace",
       "#[backtrace] #[source] #[from] struct S(E);", FROM_ON_TYPE "#[from]"},
      {"source before backtrace", "#[backtrace] #[source] struct S(E);",
       SOURCE_ON_TYPE "#[source]"},
      {"backtrace before display and transparent",
       "#[error(\"x\")] #[error(transparent)] #[backtrace] struct S(E);",
       BACKTRACE_ON_TYPE "#[backtrace]"},
      {"display and transparent on a struct, display named",
       "#[error(transparent)] #[error(\"x\")] struct S(E);",
       BOTH_DISPLAYS "#[error(\"x\")]"},
      {"display and transparent on an enum",
       "#[error(\"x {0}\")] #[error(transparent)] enum E { A(io::Error) }",
       BOTH_DISPLAYS "#[error(\"x {0}\")]"},
      {"display and transparent on a variant",
       "enum E { #[error(transparent)] #[error(\"a\")] A(io::Error) }",
       BOTH_DISPLAYS "#[error(\"a\")]"},
      {"inherited display against own transparent: the enum's attribute",
       "#[error(\"x\")] enum E { #[error(\"a\")] A, #[error(transparent)] "
       "B(io::Error) }",
       BOTH_DISPLAYS "#[error(\"x\")]"},
      {"field attribute on the type before its fields' checks",
       "#[error(\"x\")] #[source] struct S { #[from] a: E, #[from] b: E }",
       SOURCE_ON_TYPE "#[source]"},
      {"enum attributes before any variant",
       "#[backtrace] enum E { A(#[from] X, #[from] Y), #[from] B }",
       BACKTRACE_ON_TYPE "#[backtrace]"},
      {"the type's attributes before its transparent rules",
       "#[from] #[error(transparent)] struct S(A, B);", FROM_ON_TYPE "#[from]"},
      {"other attributes are no concern",
       "#[error(\"x\")] #[derive(Clone)] #[doc = \"d\"] #[serde(from = "
       "\"X\")] #[from(X)] struct S;",
       kOk},
  });
}

// A transparent holder needs exactly one field, so both none and two are rejected. That field may
// carry #[from] but not #[source], not even with #[from] beside it. A variant inherits the enum's
// marker unless it has a display of its own, which is why `#[error("b")] B(X, Y)` may have two
// fields under a transparent enum.
TEST(Validate, TransparentHolders) {
  // The inherited case shows which variant is blamed: in `enum E { A(X), B { x: X, y: Y } }` A has
  // its one field and passes, B has two and is underlined whole, though the marker is written on
  // the enum.
  run_cases({
      {"struct with two fields: over the attribute",
       "#[error(transparent)] struct S { a: E, b: F }",
       ONE_FIELD "#[error(transparent)]"},
      {"struct without fields", "#[error(transparent)] struct S;",
       ONE_FIELD "#[error(transparent)]"},
      {"struct with empty braces",
       "#[doc = \"d\"] #[error(transparent)] struct S {}",
       ONE_FIELD "#[error(transparent)]"},
      {"struct with one field", "#[error(transparent)] struct S(io::Error);",
       kOk},
      {"variant with two fields: over the whole variant",
       "enum E { #[error(transparent)] A(X, Y) }",
       ONE_FIELD "#[error(transparent)] A(X, Y)"},
      {"unit variant",
       "enum E { #[error(\"a\")] A, #[error(transparent)] B = 3 }",
       ONE_FIELD "#[error(transparent)] B = 3"},
      {"inherited marker: still the variant, not the enum's attribute",
       "#[error(transparent)] enum E { A(X), B { x: X, y: Y } }",
       ONE_FIELD "B { x: X, y: Y }"},
      {"a variant with its own display does not inherit the marker",
       "#[error(transparent)] enum E { A(X), #[error(\"b\")] B(X, Y) }", kOk},
      {"transparent struct with #[source]",
       "#[error(transparent)] struct S { #[source] a: E }",
       STRUCT_SOURCE "#[source]"},
      {"transparent struct with #[source] and #[from] on the field",
       "#[error(transparent)] struct S(#[from] #[source] E);",
       STRUCT_SOURCE "#[source]"},
      {"transparent struct with #[from] only",
       "#[error(transparent)] struct S(#[from] E);", kOk},
      {"transparent variant with #[source]",
       "enum E { #[error(transparent)] A(#[source] X) }",
       VARIANT_SOURCE "#[source]"},
      {"inherited transparent variant with #[source]",
       "#[error(transparent)] enum E { A(X), B { #[source] b: X } }",
       VARIANT_SOURCE "#[source]"},
      // The field count comes first, then #[source], then the field checks.
      {"field count before duplicate #[from]",
       "#[error(transparent)] struct S { #[from] a: E, #[from] b: F }",
       ONE_FIELD "#[error(transparent)]"},
      {"field count before #[source]",
       "#[error(transparent)] struct S(#[source] A, #[source] B);",
       ONE_FIELD "#[error(transparent)]"},
      {"variant field count before duplicate #[from]",
       "enum E { #[error(transparent)] A(#[from] X, #[from] Y) }",
       ONE_FIELD "#[error(transparent)] A(#[from] X, #[from] Y)"},
      {"#[source] before transparent on the field",
       "#[error(transparent)] struct S(#[error(transparent)] #[source] E);",
       STRUCT_SOURCE "#[source]"},
      {"#[source] before a borrowed source",
       "#[error(transparent)] struct S<'a>(#[source] &'a E);",
       STRUCT_SOURCE "#[source]"},
      {"#[source] before a display on the field",
       "enum E { #[error(transparent)] A(#[error(\"f\")] #[source] X) }",
       VARIANT_SOURCE "#[source]"},
  });
}

// Fields are walked in order, and within a field the checks are a repeated #[from], a repeated
// #[source], a repeated #[backtrace], then transparent. Rules that need more than one field in
// view, #[from] against #[source] and then the field count, follow once the walk has ended. A
// change to either order changes which error a user sees.
TEST(Validate, FieldAttributes) {
  // In `S(#[from] #[source] A, # [source] B, #[from] C)` the walk stops at B's second #[source]
  // and never reaches C's second #[from]. In the last row a field merely named source does not act
  // as #[source], so it is an extra field beside #[from] and the field count reports it.
  run_cases({
      {"second #[from]",
       "#[error(\"x\")] struct S { #[from] a: E, # [from] b: F }",
       DUP_FROM "# [from]"},
      {"second #[source]",
       "#[error(\"x\")] struct S(#[source] A, # [source] B);",
       DUP_SOURCE "# [source]"},
      {"second #[backtrace]",
       "#[error(\"x\")] struct S { #[backtrace] a: Backtrace, c: u8, "
       "# [backtrace] b: Backtrace }",
       DUP_BACKTRACE "# [backtrace]"},
      {"third #[source]: the second is reported",
       "#[error(\"x\")] struct S(#[source] A, # [source] B, #[source] C);",
       DUP_SOURCE "# [source]"},
      {"within one field, a second #[from] before a second #[source]",
       "#[error(\"x\")] struct S(#[from] #[source] A, #[source] # [from] B);",
       DUP_FROM "# [from]"},
      {"field by field: an earlier duplicate #[source] wins",
       "#[error(\"x\")] struct S(#[from] #[source] A, # [source] B, #[from] "
       "C);",
       DUP_SOURCE "# [source]"},
      {"a second #[backtrace] before transparent on the field",
       "#[error(\"x\")] struct S(#[backtrace] A, #[error(transparent)] "
       "# [backtrace] B);",
       DUP_BACKTRACE "# [backtrace]"},
      {"transparent on a field",
       "#[error(\"x\")] struct S { a: u8, #[error(transparent)] b: E }",
       FIELD_TRANSPARENT "#[error(transparent)]"},
      {"transparent on a field, before #[from] against #[source]",
       "#[error(\"x\")] struct S { #[from] a: E, #[source] "
       "#[error(transparent)] b: F }",
       FIELD_TRANSPARENT "#[error(transparent)]"},
      {"transparent on a field before a later duplicate",
       "#[error(\"x\")] struct S(#[error(transparent)] A, #[from] B, #[from] "
       "C);",
       FIELD_TRANSPARENT "#[error(transparent)]"},
      {"a field named source carrying #[error(transparent)]",
       "enum E { #[error(\"a\")] A { #[error(transparent)] source: X } }",
       FIELD_TRANSPARENT "#[error(transparent)]"},
      {"#[from] and #[source] on different fields: over #[from]",
       "#[error(\"x\")] struct S { #[from] a: E, #[source] b: E }",
       FROM_NOT_SOURCE "#[from]"},
      {"the same with #[source] first",
       "#[error(\"x\")] struct S(#[source] A, #[from] B);",
       FROM_NOT_SOURCE "#[from]"},
      {"#[from] against #[source] before the field count",
       "#[error(\"x\")] struct S(#[from] A, #[source] B, C, D);",
       FROM_NOT_SOURCE "#[from]"},
      {"#[from] and #[source] on one field",
       "#[error(\"x\")] struct S { #[from] #[source] a: E }", kOk},
      {"#[from] and a field named source are different fields",
       "#[error(\"x\")] struct S { #[from] a: E, source: F }",
       FROM_FIELDS "#[from]"},
  });
}

// A #[from] field may stand beside at most one backtrace, since a From conversion has nothing to
// fill other fields with. A field is a backtrace if it has the attribute or if its type is a path
// ending in `Backtrace`; `Option<Backtrace>` counts only with the attribute.
TEST(Validate, FromFieldCount) {
  // The rows fit a limit of one field, raised to two by a backtrace. An attributed backtrace
  // decides before one known by its type: when it is the #[from] field itself, the limit stays at
  // one and `b: Backtrace` is one too many. `S(#[from] E, Backtrace, Backtrace)` has three fields
  // against a limit of two.
  run_cases({
      {"#[from] beside another field",
       "#[error(\"x\")] struct S { #[from] a: E, b: String }",
       FROM_FIELDS "#[from]"},
      {"#[from] beside a field before it",
       "#[error(\"x\")] struct S(String, #[from] E);", FROM_FIELDS "#[from]"},
      {"#[from] beside a Backtrace",
       "#[error(\"x\")] struct S { #[from] a: E, b: Backtrace }", kOk},
      {"#[from] beside a qualified Backtrace",
       "#[error(\"x\")] struct S(#[from] E, std::backtrace::Backtrace);", kOk},
      {"#[from] beside an attributed backtrace of any type",
       "#[error(\"x\")] struct S(#[from] E, #[backtrace] Option<Backtrace>);",
       kOk},
      {"#[from] beside an unattributed Option<Backtrace>",
       "#[error(\"x\")] struct S(#[from] E, Option<Backtrace>);",
       FROM_FIELDS "#[from]"},
      {"#[from] beside two Backtraces",
       "#[error(\"x\")] struct S(#[from] E, Backtrace, Backtrace);",
       FROM_FIELDS "#[from]"},
      {"the explicit backtrace is the from field",
       "#[error(\"x\")] struct S { #[from] #[backtrace] a: E, b: Backtrace }",
       FROM_FIELDS "#[from]"},
      {"the explicit backtrace is the from field, alone",
       "#[error(\"x\")] struct S(#[from] #[backtrace] E);", kOk},
      {"the from field is itself a Backtrace",
       "#[error(\"x\")] struct S(#[from] Backtrace, Backtrace);", kOk},
      {"an explicit backtrace besides the from field and a Backtrace",
       "#[error(\"x\")] struct S(#[from] E, #[backtrace] B, Backtrace);",
       FROM_FIELDS "#[from]"},
      {"in a variant, over the variant's field",
       "enum E { #[error(\"a\")] A(#[from] X, u8) }", FROM_FIELDS "#[from]"},
      {"the field count before a borrowed from type",
       "#[error(\"x\")] struct S<'a> { #[from] a: &'a E, b: String }",
       FROM_FIELDS "#[from]"},
      {"a transparent field before the field count",
       "#[error(\"x\")] struct S(#[from] A, B, #[error(transparent)] C);",
       FIELD_TRANSPARENT "#[error(transparent)]"},
  });
}

// The lifetime rule looks at the field marked #[source] or #[from] and underlines its type without
// the attribute. A field that is a source by name alone passes with `&'a E`, and so does `Box<dyn
// Error + 'a>`, because the lifetime search does not enter trait objects.
TEST(Validate, BorrowedSources) {
  // The last row fixes the order against displays on fields: `a` comes first and carries the
  // misplaced display, yet the borrowed type of `b` is reported.
  run_cases({
      {"a #[source] reference",
       "#[error(\"x\")] struct S<'a> { #[source] inner: &'a E }",
       LIFETIME "&'a E"},
      {"a #[from] Cow", "#[error(\"x\")] struct S<'a>(#[from] Cow<'a, str>);",
       LIFETIME "Cow<'a, str>"},
      {"#[from] and #[source] on one borrowed field",
       "#[error(\"x\")] struct S<'a>(#[from] #[source] Option<&'a E>);",
       LIFETIME "Option<&'a E>"},
      {"an elided lifetime in a variant",
       "enum E<'a> { #[error(\"a\")] A { #[source] s: Cow<'_, str>, n: u8 } }",
       LIFETIME "Cow<'_, str>"},
      {"a field named source is not examined",
       "#[error(\"x\")] struct S<'a> { source: &'a E }", kOk},
      {"a static reference", "#[error(\"x\")] struct S(#[source] &'static E);",
       kOk},
      {"a trait object with a lifetime",
       "#[error(\"x\")] struct S<'a>(#[source] Box<dyn Error + 'a>);", kOk},
      {"an unattributed borrowed field beside the source",
       "#[error(\"x\")] struct S<'a> { #[source] e: E, s: &'a str }", kOk},
      {"a borrowed source before a display on a field",
       "#[error(\"x\")] struct S<'a> { #[error(\"f\")] a: u8, #[source] b: &'a "
       "E "
       "}",
       LIFETIME "&'a E"},
  });
}

// Fields whose types come through `$t:ty` fragments are judged by the type
// inside, and errors over them underline the fragment's tokens.
TEST(Validate, FragmentTypes) {
  // For `$(&'a E)` the type's own tokens are `&'a E`, so the `$(` and `)` around them are not
  // underlined. In `Cow<$('a), str>` the fragment lies between the first and last token of the
  // type, and as the underlined text is one slice of the source, its `$(` and `)` show up again.
  // In the last row `$(io::Error)` and `io::Error` must compare equal for the repetition to be
  // found.
  run_cases({
      {"a backtrace by its type beside #[from]",
       "#[error(\"x\")] struct S { #[from] source: $(io::Error), trace: $(Backtrace) }",
       kOk},
      {"a borrowed source",
       "#[error(\"x\")] struct S<'a> { #[source] inner: $(&'a E) }", LIFETIME "&'a E"},
      {"a lifetime fragment in a source's arguments",
       "#[error(\"x\")] struct S<'a>(#[from] Cow<$('a), str>);",
       LIFETIME "Cow<$('a), str>"},
      {"the same from type, once through a fragment",
       "enum E { #[error(\"a\")] A(#[from] $(io::Error)), #[error(\"b\")] "
       "B(#[from] io::Error) }",
       SAME_FROM_TYPE "#[from] io::Error"},
  });
}

// A display on a field is looked for only after the other field checks of the same struct or
// variant have passed. In `S(#[error("f")] A, #[from] B)` the error is thus the field count over
// `#[from]`, not the display before it. Transparent on a field belongs to the earlier checks, so
// it wins even when both are on one field.
TEST(Validate, DisplayOnFields) {
  run_cases({
      {"display on a struct field",
       "#[error(\"x\")] struct S { #[error(\"f {0}\")] a: E }",
       FIELD_DISPLAY "#[error(\"f {0}\")]"},
      {"display on a variant field",
       "enum E { #[error(\"a\")] A(u8, #[error(\"f\")] u8) }",
       FIELD_DISPLAY "#[error(\"f\")]"},
      {"the first of two fields with a display",
       "#[error(\"x\")] struct S(#[error(\"one\")] A, #[error(\"two\")] B);",
       FIELD_DISPLAY "#[error(\"one\")]"},
      {"only after every field check of its holder: a later duplicate",
       "#[error(\"x\")] struct S { #[error(\"f\")] a: E, #[from] b: F, "
       "# [from] c: G }",
       DUP_FROM "# [from]"},
      {"only after every field check: #[from] beside other fields",
       "#[error(\"x\")] struct S(#[error(\"f\")] A, #[from] B);",
       FROM_FIELDS "#[from]"},
      {"display on a field of a struct without display of its own",
       "struct S { #[error(\"f\")] a: E }", FIELD_DISPLAY "#[error(\"f\")]"},
      {"display and transparent on one field: transparent first",
       "#[error(\"x\")] struct S(#[error(\"f\")] #[error(transparent)] E);",
       FIELD_TRANSPARENT "#[error(transparent)]"},
  });
}

// A display is demanded of a variant only if the enum has a plain display somewhere; transparent
// markers alone do not raise the demand. `#[error(transparent)] A(X), B` therefore passes, but
// adding a variant with `#[error("b")]` makes an undecorated C an error. The demand does not
// depend on position: a display on the second variant makes the first one lacking too.
TEST(Validate, EnumVariants) {
  // Within a variant the order is its own attributes, its field rules, displays on its fields,
  // then the missing display, and only then the next variant. In `#[error("a")] A, B,
  // #[error("c")] C(#[from] X, #[from] Y)` the error is B's missing display, as C's duplicate has
  // not been reached.
  run_cases({
      {"a later variant without display", "enum E { #[error(\"a\")] A, B(u8) }",
       MISSING_DISPLAY "B(u8)"},
      {"the whole variant, attributes and discriminant included",
       "enum E { #[error(\"a\")] A, #[doc = \"d\"] B = 2, C }",
       MISSING_DISPLAY "#[doc = \"d\"] B = 2"},
      {"an earlier variant without display",
       "enum E { A { x: u8 }, #[error(\"b\")] B }",
       MISSING_DISPLAY "A { x: u8 }"},
      {"the enum's display covers every variant",
       "#[error(\"e\")] enum E { A, B(u8), C { x: u8 } }", kOk},
      {"the enum's transparent marker gives display",
       "#[error(transparent)] enum E { A(X), #[error(\"b\")] B }", kOk},
      {"all transparent",
       "enum E { #[error(transparent)] A(X), #[error(transparent)] B(Y) }",
       kOk},
      {"a variant without display after a transparent one: no display at all",
       "enum E { #[error(transparent)] A(X), B }", kOk},
      {"no display anywhere", "enum E { A, B(u8) }", kOk},
      {"no variants", "enum E {}", kOk},
      {"transparent and a display elsewhere: the plain one is missing",
       "enum E { #[error(transparent)] A(X), #[error(\"b\")] B, C }",
       MISSING_DISPLAY "C"},
      // A variant is validated completely before the next one.
      {"a variant's own rules before its missing display",
       "enum E { #[error(\"a\")] A, #[source] B }", SOURCE_ON_TYPE "#[source]"},
      {"a variant's field rules before its missing display",
       "enum E { #[error(\"a\")] A, B(#[from] X, u8) }", FROM_FIELDS "#[from]"},
      {"a variant's field displays before its missing display",
       "enum E { #[error(\"a\")] A, B(#[error(\"f\")] X) }",
       FIELD_DISPLAY "#[error(\"f\")]"},
      {"a missing display before a later variant's misuse",
       "enum E { #[error(\"a\")] A, B, #[error(\"c\")] C(#[from] X, #[from] Y) "
       "}",
       MISSING_DISPLAY "B"},
      {"a field display before a later variant's misuse",
       "enum E { #[error(\"a\")] A(#[error(\"f\")] X), #[from] B }",
       FIELD_DISPLAY "#[error(\"f\")]"},
      {"an earlier variant's duplicate before a later missing display",
       "enum E { #[error(\"a\")] A(#[from] X, # [from] Y), B }",
       DUP_FROM "# [from]"},
  });
}

// Two From impls for one type would conflict in Rust, so a repeated #[from] type is rejected here.
// Types are compared by the text of their tokens, without resolving paths: `Vec<u8>` equals `Vec <
// u8 >`, but `io::Error` and `std::io::Error` count as different and pass this check.
TEST(Validate, SameFromTypeAcrossVariants) {
  // With A from X, B from Y, C from Y and D from X, the error is over C, because its repetition of
  // B is complete before D repeats A. The comparison starts once all variants are valid by
  // themselves, so in the last two rows an error in C hides the repeated X of A and B.
  run_cases({
      {"two variants from io::Error: over the later field",
       "enum E { #[error(\"a\")] A(#[from] io::Error), #[error(\"b\")] "
       "B(#[source] #[from] io::Error) }",
       SAME_FROM_TYPE "#[source] #[from] io::Error"},
      {"named fields: the whole field",
       "#[error(\"e\")] enum E { A { #[from] a: X }, B { #[from] pub b: X, "
       "bt: Backtrace } }",
       SAME_FROM_TYPE "#[from] pub b: X"},
      {"texts differ: io::Error and std::io::Error",
       "enum E { #[error(\"a\")] A(#[from] io::Error), #[error(\"b\")] "
       "B(#[from] std::io::Error) }",
       kOk},
      {"Option wrappers are part of the text",
       "#[error(\"e\")] enum E { A(#[from] Option<X>), B(#[from] X), "
       "C(# [from] Option<X>) }",
       SAME_FROM_TYPE "# [from] Option<X>"},
      {"spacing is no part of the text",
       "#[error(\"e\")] enum E { A(#[from] Vec<u8>), B(#[from] Vec < u8 >) }",
       SAME_FROM_TYPE "#[from] Vec < u8 >"},
      {"the first repetition is reported",
       "#[error(\"e\")] enum E { A(#[from] X), B(#[from] Y), C(# [from] Y), "
       "D(#[from] X) }",
       SAME_FROM_TYPE "# [from] Y"},
      {"a source without #[from] is no from field",
       "#[error(\"e\")] enum E { A(#[from] X), B(#[source] X), C { source: X "
       "} }",
       kOk},
      {"only after every variant is valid",
       "enum E { #[error(\"a\")] A(#[from] X), #[error(\"b\")] B(#[from] X), C "
       "}",
       MISSING_DISPLAY "C"},
      {"only after every variant's field rules",
       "#[error(\"e\")] enum E { A(#[from] X), B(#[from] X), C(#[from] Y, u8) "
       "}",
       FROM_FIELDS "#[from]"},
  });
}

// With more source types than fit one word of flags, the repetition is
// found all the same, and distinct types still pass.
TEST(Validate, SameFromTypeAmongManyTypes) {
  // The counts sit just below, at and just above 64, and 130 goes past two words of 64 flags.
  for (int types : {63, 64, 65, 130}) {
    SCOPED_TRACE(types);
    std::string variants;
    // Each variant ends in a comma, which Rust allows before the closing brace, so the same text
    // serves both alone and with W appended.
    for (int i = 0; i < types; ++i)
      variants += "V" + std::to_string(i) + "(#[from] T" + std::to_string(i) + "), ";
    const std::string distinct = "#[error(\"e\")] enum E { " + variants + "}";
    EXPECT_EQ(validate_text(distinct), kOk);
    // W repeats the last type, the one with the highest index. For 65 types that is T64, the first
    // index that does not fit in 64 flags, so a lookup confined to one word would miss it.
    const std::string repeated =
        "#[error(\"e\")] enum E { " + variants + "W(# [from] T" + std::to_string(types - 1) + ") }";
    // The macro and the literal after it are joined at compile time, before the number is appended
    // as a std::string.
    EXPECT_EQ(validate_text(repeated), SAME_FROM_TYPE "# [from] T" + std::to_string(types - 1));
  }
}

}  // namespace
}  // namespace kestrix
