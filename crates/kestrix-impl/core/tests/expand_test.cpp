// Golden expansions of structs and enums: the exact tokens emitted for a
// table of declarations, compared token by token (spacing ignored), and
// the spans of the emitted tokens that do not carry the call site.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expand/expand.h"
#include "lib.h"
#include "parsed.h"
#include "syntax/printer.h"
#include "syntax/readable.h"
#include "test_util.h"

namespace kestrix {
namespace {

using test::spelled;
using test::spelled_source;

// The common heads of the emitted items, so that expectations read as the
// part that differs between cases.
#define ALLOW "#[automatically_derived] #[allow(unused_qualifications)] "
// Takes the place of ALLOW in the cases where the type or one of its fields carries #[deprecated].
// The generated code names that type or reads that field, so without the wider allowance the user
// would get deprecation warnings for code they never wrote. The inner #[allow(deprecated)] on `fn
// from` is expected with either head.
#define ALLOW_DEPRECATED \
  "#[automatically_derived] #[allow(unused_qualifications, deprecated)] "
// Opens the method body and stops there, so an expectation supplies the returned expression, one
// brace for the method and one for the impl. The `use` brings the trait into scope, because
// `.as_dyn_error()` is a trait method and would not resolve without it. Its own tokens count in
// the span table below: `source` number 0 is this method's name, and its signature contributes two
// opening parentheses.
#define SOURCE_FN                                                      \
  "fn source(&self) -> ::core::option::Option<&(dyn std::error::Error " \
  "+ 'static)> { use kestrix::__private::AsDynError; "
// Leaves one brace open, like SOURCE_FN. It is expected only where the host has the provide API
// and some field is a backtrace; a source alone does not bring the method, as the plain `struct
// E(#[from] io::Error)` case shows.
#define PROVIDE_FN                                  \
  "fn provide<'_request>(&'_request self, request: " \
  "&mut std::error::Request<'_request>) { "
// Opens two braces, the impl's and the method's, unlike SOURCE_FN and PROVIDE_FN, which open one.
// The lint allowance sits on the whole method because tuple fields are bound as `_0`, `_1` and
// then used. The user's field names are bound in the same scope as the formatter, and the
// `__formatter` spelling keeps a field with a plainer name from shadowing it.
#define STRUCT_FMT                                                   \
  "{ #[allow(clippy::used_underscore_binding)] fn fmt(&self, "       \
  "__formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result { "
// Also opens two braces, but carries no lint attribute on the method: for enums the underscore
// allowance is part of MATCH_ARMS, on the match that makes the bindings.
#define ENUM_FMT                                             \
  "{ fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) " \
  "-> ::core::fmt::Result { "
// Head of the destructuring that puts the fields in scope for `write!`; the case adds the pattern.
// The whole struct is destructured even when the message uses no field, as in `{ s } = self` with
// the message "x", so unused_variables has to be allowed.
#define LET "#[allow(unused_variables, deprecated)] let Self "
// Expected once per fmt method, and only when an argument goes through `as_display()`. Formats
// such as `{b:?}` or `{c:x}` pass the binding itself and need no import, so a message made only of
// those must not have this text. `as _` makes the method callable without adding a name that could
// clash with the user's.
#define AS_DISPLAY "use kestrix::__private::AsDisplay as _; "
// Stops before the matched expression because that differs. An enum with variants matches on
// `self`, while an empty enum must match on `*self`: Rust accepts a match without arms only on an
// uninhabited type, and a reference does not count as one.
#define MATCH_ARMS \
  "#[allow(unused_variables, deprecated, clippy::used_underscore_binding)] match "
// Error has Debug and Display as supertraits, and the Display impl of a generic type may hold only
// under bounds such as `A: Display, Vec<B>: Debug`. Requiring them of Self covers whatever those
// bounds are without repeating them on the Error impl. It ends without a comma or space, so the
// case must continue with its own separator.
#define SELF_BOUNDS "Self: ::core::fmt::Debug + ::core::fmt::Display"
// The conversion lets the backtrace field have another type, as long as that type implements From
// for a Backtrace; for Backtrace itself it is the identity. An optional field has this whole
// expression wrapped in Some.
#define CAPTURE \
  "::core::convert::From::from(std::backtrace::Backtrace::capture())"

// One row of the expansion tables. It is an aggregate whose last member has a default, so rows
// normally give three strings and only those for a host without the provide API add `false`.
struct Golden {
  // Shown through SCOPED_TRACE when a check fails, so it should tell the row apart from its
  // neighbours.
  const char* name;
  // A Rust declaration, in which `$( ... )` marks tokens that arrive as a macro fragment, as in
  // `$(Backtrace)` or `.$(0)`.
  const char* input;
  // The complete output, built from adjacent string literals. Most head macros end in a space so
  // that the next word does not fuse with them; after SELF_BOUNDS and CAPTURE, the case must begin
  // with a space or punctuation.
  const char* expected;
  // Whether the simulated host supports `provide`. Turning it off removes only that method: the
  // first two struct rows share an input, and the second still captures a backtrace in From.
  bool provide = true;
};

// Runs the whole derive on source text with the provide capability chosen by the caller; other
// host settings keep their defaults. The result is read after `lexed` has been destroyed, so it
// has to stay usable without it.
TokenBuffer expand(std::string_view source, bool provide) {
  // Lexes with fragment support, which the rows containing `$( ... )` depend on; ordinary
  // declarations take the same path.
  LexedSource lexed = test::lex_fragments(source);
  HostCaps host;
  host.provide = provide;
  return derive_error(lexed.tokens, host);
}

// Applies three checks to each row: the token spelling against the golden text, the joining of
// colons, and equality of a second run with the first. The checks are EXPECTs, so one bad row does
// not hide the results of the rows after it.
void check_goldens(const std::vector<Golden>& cases) {
  for (const Golden& g : cases) {
    // The failure location is always inside this helper, so the row's name is the only thing that
    // tells which case broke.
    SCOPED_TRACE(g.name);
    TokenBuffer out = expand(g.input, g.provide);
    // Both sides are reduced to the same spelling before they are compared, so spaces and line
    // breaks in the golden strings have no effect. The readable form of the output is printed on
    // failure, as it is easier to compare by eye than a token list.
    EXPECT_EQ(spelled(out), spelled_source(g.expected))
        << readable_text(out);
    // The comparison above ignores spacing, so it would accept a path separator emitted as two
    // detached colons. Rust needs the two colons of `::` joined, which is why this is checked
    // separately.
    EXPECT_TRUE(test::colons_well_glued(out)) << canonical_text(out);
    // Expansion is a pure function of its input.
    EXPECT_EQ(canonical_text(out), canonical_text(expand(g.input, g.provide)));
  }
}

// Expectations follow the order of emission: Error, then Display, then From. Format positions are
// renamed on the way. For `{0} {1:?}` the fields are bound as `(_0, _1)`, the literal becomes
// `{field__0} {field__1:?}`, and the arguments are `field__0 = (*_0).as_display()` and `field__1 =
// _1`. From uses brace syntax with the member as key, `E { 0: source, }`, which Rust accepts for
// tuple structs too, so one shape serves both kinds.
TEST(ExpandStruct, Goldens) {
  // The rows pin when bounds appear. A source of type T or Option<T> adds `T: Error + 'static`,
  // because the method hands out a reference to a 'static trait object. A transparent T needs only
  // `T: Error`, since it returns what the inner `source()` already yields. A field of a concrete
  // type adds nothing, and lifetimes alone add no where clause. Declared predicates come first and
  // are copied as written, so a trailing comma must not be doubled. From repeats the declared
  // clause alone.
  check_goldens({
      {"from source with a separate backtrace",
       R"(#[error("read failed: {source}")]
          pub struct ReadError { #[from] source: io::Error, backtrace: Backtrace })",
       ALLOW "impl std::error::Error for ReadError { " SOURCE_FN
             "::core::option::Option::Some(self.source.as_dyn_error()) } "
             PROVIDE_FN "use kestrix::__private::KestrixProvide; "
             "self.source.kestrix_provide(request); "
             "request.provide_ref::<std::backtrace::Backtrace>(&self.backtrace); } } "
       ALLOW "impl ::core::fmt::Display for ReadError " STRUCT_FMT AS_DISPLAY
             LET "{ source, backtrace } = self; "
             "::core::write!(__formatter, \"read failed: {source}\", "
             "source = (*source).as_display()) } } "
       ALLOW "impl ::core::convert::From<io::Error> for ReadError { "
             "#[allow(deprecated)] fn from(source: io::Error) -> Self { "
             "ReadError { source: source, backtrace: " CAPTURE ", } } }"},
      {"without the provide API everything else stays, capture included",
       R"(#[error("read failed: {source}")]
          pub struct ReadError { #[from] source: io::Error, backtrace: Backtrace })",
       ALLOW "impl std::error::Error for ReadError { " SOURCE_FN
             "::core::option::Option::Some(self.source.as_dyn_error()) } } "
       ALLOW "impl ::core::fmt::Display for ReadError " STRUCT_FMT AS_DISPLAY
             LET "{ source, backtrace } = self; "
             "::core::write!(__formatter, \"read failed: {source}\", "
             "source = (*source).as_display()) } } "
       ALLOW "impl ::core::convert::From<io::Error> for ReadError { "
             "#[allow(deprecated)] fn from(source: io::Error) -> Self { "
             "ReadError { source: source, backtrace: " CAPTURE ", } } }",
       false},
      {"no display, no source, no backtrace: an empty Error impl only",
       "struct E;", ALLOW "impl std::error::Error for E {}"},
      {"a from field without display gets no Display impl",
       "struct E(#[from] io::Error);",
       ALLOW "impl std::error::Error for E { " SOURCE_FN
             "::core::option::Option::Some(self.0.as_dyn_error()) } } "
       ALLOW "impl ::core::convert::From<io::Error> for E { "
             "#[allow(deprecated)] fn from(source: io::Error) -> Self { "
             "E { 0: source, } } }"},
      {"unit struct with a display destructures nothing",
       R"(#[error("unit")] struct U;)",
       ALLOW "impl std::error::Error for U {} "
       ALLOW "impl ::core::fmt::Display for U " STRUCT_FMT
             LET "{} = self; ::core::write!(__formatter, \"unit\") } }"},
      {"generic transparent tuple struct",
       "#[error(transparent)] pub struct E<T>(T);",
       ALLOW "impl<T> std::error::Error for E<T> where T: std::error::Error, "
             SELF_BOUNDS " { " SOURCE_FN
             "std::error::Error::source(self.0.as_dyn_error()) } } "
       ALLOW "impl<T> ::core::fmt::Display for E<T> where T: ::core::fmt::Display "
             STRUCT_FMT "::core::fmt::Display::fmt(&self.0, __formatter) } }"},
      {"transparent over a concrete type adds no bound",
       "#[error(transparent)] struct E { inner: Box<dyn std::error::Error> }",
       ALLOW "impl std::error::Error for E { " SOURCE_FN
             "std::error::Error::source(self.inner.as_dyn_error()) } } "
       ALLOW "impl ::core::fmt::Display for E " STRUCT_FMT
             "::core::fmt::Display::fmt(&self.inner, __formatter) } }"},
      {"generic optional source reads through as_ref()?",
       R"(#[error("x")] struct E<T> { source: Option<T> })",
       ALLOW "impl<T> std::error::Error for E<T> where "
             "T: std::error::Error + 'static, " SELF_BOUNDS " { " SOURCE_FN
             "::core::option::Option::Some((*self.source.as_ref()?).as_dyn_error()) } } "
       ALLOW "impl<T> ::core::fmt::Display for E<T> " STRUCT_FMT
             LET "{ source } = self; ::core::write!(__formatter, \"x\") } }"},
      {"declared where clause keeps its predicates first",
       "struct E<T> where T: Clone { source: T }",
       ALLOW "impl<T> std::error::Error for E<T> where T: Clone, "
             "T: std::error::Error + 'static, " SELF_BOUNDS " { " SOURCE_FN
             "::core::option::Option::Some(self.source.as_dyn_error()) } }"},
      {"declared where clause with a trailing comma gets no second comma",
       "struct E<T> where T: Clone, { source: T }",
       ALLOW "impl<T> std::error::Error for E<T> where T: Clone, "
             "T: std::error::Error + 'static, " SELF_BOUNDS " { " SOURCE_FN
             "::core::option::Option::Some(self.source.as_dyn_error()) } }"},
      {"a non-generic source of a generic struct adds no source bound",
       "struct E<T> { source: io::Error, data: Vec<T> }",
       ALLOW "impl<T> std::error::Error for E<T> where " SELF_BOUNDS " { "
             SOURCE_FN "::core::option::Option::Some(self.source.as_dyn_error()) } }"},
      {"lifetimes, bounds, defaults and const params",
       R"(#[error("x")] struct E<'a, 'b: 'a, T: Clone + 'a = u8, const N: usize = 3> {
            data: &'a [T; N], name: &'b str })",
       ALLOW "impl<'a, 'b: 'a, T: Clone + 'a, const N: usize> std::error::Error "
             "for E<'a, 'b, T, N> where " SELF_BOUNDS " {} "
       ALLOW "impl<'a, 'b: 'a, T: Clone + 'a, const N: usize> ::core::fmt::Display "
             "for E<'a, 'b, T, N> " STRUCT_FMT
             LET "{ data, name } = self; ::core::write!(__formatter, \"x\") } }"},
      {"only lifetimes: no Self bounds, no where clause",
       R"(#[error("x")] struct E<'a> { s: &'a str })",
       ALLOW "impl<'a> std::error::Error for E<'a> {} "
       ALLOW "impl<'a> ::core::fmt::Display for E<'a> " STRUCT_FMT
             LET "{ s } = self; ::core::write!(__formatter, \"x\") } }"},
      {"tuple fields by position in source, pattern and format",
       R"(#[error("{0} {1:?}")] struct E(#[source] io::Error, u8);)",
       ALLOW "impl std::error::Error for E { " SOURCE_FN
             "::core::option::Option::Some(self.0.as_dyn_error()) } } "
       ALLOW "impl ::core::fmt::Display for E " STRUCT_FMT AS_DISPLAY
             LET "(_0, _1) = self; ::core::write!(__formatter, "
             "\"{field__0} {field__1:?}\", field__0 = (*_0).as_display(), "
             "field__1 = _1) } }"},
      {"generic display fields get their format traits as bounds",
       R"(#[error("{a} {b:?} {c:x}")] struct E<A, B> { a: A, b: Vec<B>, c: u8 })",
       ALLOW "impl<A, B> std::error::Error for E<A, B> where " SELF_BOUNDS " {} "
       ALLOW "impl<A, B> ::core::fmt::Display for E<A, B> where "
             "A: ::core::fmt::Display, Vec<B>: ::core::fmt::Debug " STRUCT_FMT
             AS_DISPLAY LET "{ a, b, c } = self; ::core::write!(__formatter, "
             "\"{a} {b:?} {c:x}\", a = (*a).as_display(), b = b, c = c) } }"},
      {"backtrace field without a source",
       R"(#[error("x")] struct E { backtrace: std::backtrace::Backtrace })",
       ALLOW "impl std::error::Error for E { " PROVIDE_FN
             "request.provide_ref::<std::backtrace::Backtrace>(&self.backtrace); } } "
       ALLOW "impl ::core::fmt::Display for E " STRUCT_FMT
             LET "{ backtrace } = self; ::core::write!(__formatter, \"x\") } }"},
      {"optional backtrace is offered through if let",
       "struct E { #[backtrace] trace: Option<Backtrace> }",
       ALLOW "impl std::error::Error for E { " PROVIDE_FN
             "if let ::core::option::Option::Some(backtrace) = &self.trace { "
             "request.provide_ref::<std::backtrace::Backtrace>(backtrace); } } }"},
      {"source that is also the backtrace only forwards, From captures nothing",
       "struct E { #[from] #[backtrace] source: Inner }",
       ALLOW "impl std::error::Error for E { " SOURCE_FN
             "::core::option::Option::Some(self.source.as_dyn_error()) } "
             PROVIDE_FN "use kestrix::__private::KestrixProvide; "
             "self.source.kestrix_provide(request); } } "
       ALLOW "impl ::core::convert::From<Inner> for E { "
             "#[allow(deprecated)] fn from(source: Inner) -> Self { "
             "E { source: source, } } }"},
      {"optional from source with a separate backtrace",
       "struct E { #[from] source: Option<io::Error>, backtrace: Backtrace }",
       ALLOW "impl std::error::Error for E { " SOURCE_FN
             "::core::option::Option::Some((*self.source.as_ref()?).as_dyn_error()) } "
             PROVIDE_FN "use kestrix::__private::KestrixProvide; "
             "if let ::core::option::Option::Some(source) = &self.source { "
             "source.kestrix_provide(request); } "
             "request.provide_ref::<std::backtrace::Backtrace>(&self.backtrace); } } "
       ALLOW "impl ::core::convert::From<io::Error> for E { "
             "#[allow(deprecated)] fn from(source: io::Error) -> Self { "
             "E { source: ::core::option::Option::Some(source), backtrace: "
             CAPTURE ", } } }"},
      {"optional backtrace filled with Some on From",
       "struct E(#[from] io::Error, #[backtrace] Option<Backtrace>);",
       ALLOW "impl std::error::Error for E { " SOURCE_FN
             "::core::option::Option::Some(self.0.as_dyn_error()) } "
             PROVIDE_FN "use kestrix::__private::KestrixProvide; "
             "self.0.kestrix_provide(request); "
             "if let ::core::option::Option::Some(backtrace) = &self.1 { "
             "request.provide_ref::<std::backtrace::Backtrace>(backtrace); } } } "
       ALLOW "impl ::core::convert::From<io::Error> for E { "
             "#[allow(deprecated)] fn from(source: io::Error) -> Self { "
             "E { 0: source, 1: ::core::option::Option::Some(" CAPTURE
             "), } } }"},
      {"generic From carries only the declared where clause",
       "struct E<T> where T: Clone { #[from] source: T }",
       ALLOW "impl<T> std::error::Error for E<T> where T: Clone, "
             "T: std::error::Error + 'static, " SELF_BOUNDS " { " SOURCE_FN
             "::core::option::Option::Some(self.source.as_dyn_error()) } } "
       ALLOW "impl<T> ::core::convert::From<T> for E<T> where T: Clone { "
             "#[allow(deprecated)] fn from(source: T) -> Self { "
             "E { source: source, } } }"},
      {"macro fragments: a literal, an index, a generic from and a backtrace",
       "#[error($(\"x {}\"), .$(0))] struct E<T>(#[from] $(T), $(Backtrace));",
       ALLOW "impl<T> std::error::Error for E<T> where "
             "T: std::error::Error + 'static, " SELF_BOUNDS " { " SOURCE_FN
             "::core::option::Option::Some(self.0.as_dyn_error()) } "
             PROVIDE_FN "use kestrix::__private::KestrixProvide; "
             "self.0.kestrix_provide(request); "
             "request.provide_ref::<std::backtrace::Backtrace>(&self.1); } } "
       ALLOW "impl<T> ::core::fmt::Display for E<T> " STRUCT_FMT
             LET "(_0, _1) = self; ::core::write!(__formatter, \"x {}\", _0) } } "
       ALLOW "impl<T> ::core::convert::From<T> for E<T> { "
             "#[allow(deprecated)] fn from(source: T) -> Self { "
             "E { 0: source, 1: " CAPTURE ", } } }"},
      {"a raw r#source is not the source by name",
       "struct E { r#source: io::Error }",
       ALLOW "impl std::error::Error for E {}"},
      {"a deprecated type allows the lint on each implementation",
       "#[deprecated] #[error(\"old\")] struct E(#[from] io::Error);",
       ALLOW_DEPRECATED "impl std::error::Error for E { " SOURCE_FN
             "::core::option::Option::Some(self.0.as_dyn_error()) } } "
       ALLOW_DEPRECATED "impl ::core::fmt::Display for E " STRUCT_FMT LET
             "(_0) = self; ::core::write!(__formatter, \"old\") } } "
       ALLOW_DEPRECATED "impl ::core::convert::From<io::Error> for E { "
             "#[allow(deprecated)] fn from(source: io::Error) -> Self { "
             "E { 0: source, } } }"},
      {"so does a deprecated field, which the implementations read",
       "#[error(transparent)] struct E { #[deprecated = \"x\"] inner: io::Error }",
       ALLOW_DEPRECATED "impl std::error::Error for E { " SOURCE_FN
             "std::error::Error::source(self.inner.as_dyn_error()) } } "
       ALLOW_DEPRECATED "impl ::core::fmt::Display for E " STRUCT_FMT
             "::core::fmt::Display::fmt(&self.inner, __formatter) } }"},
  });
}

// Once a single variant has a source, the method must cover the whole enum, so variants without
// one get an arm yielding None; in `provide` such variants get an empty block. If no variant needs
// the method, it is left out. Source arms use `{member: source, ..}`, which fits unit, tuple and
// named variants alike, whereas Display arms bind the fields in the variant's own shape, such as
// `(_0)` or `{ line, cause }`.
TEST(ExpandEnum, Goldens) {
  // The generic row shows how bounds are collected. V(T) is transparent and gives `T: Error`; S
  // holds Option<U> as its source and gives `U: Error + 'static`; W holds U and gives the same
  // text, which is kept once. Display bounds name the whole field type instead, so `{0:?}` on S
  // asks for `Option<U>: Debug`. In the provide row, arm C, whose backtrace is marked by
  // attribute, offers that backtrace without forwarding to its source, while arm A does both.
  check_goldens({
      {"no variants",
       "enum E {}",
       ALLOW "impl std::error::Error for E {} "
       ALLOW "impl ::core::fmt::Display for E " ENUM_FMT MATCH_ARMS
             "*self {} } }"},
      {"every variant shape",
       R"(pub enum E {
            #[error("unit")] Unit,
            #[error("io {0}")] Io(#[from] io::Error),
            #[error("parse {line}")] Parse { line: usize, #[source] cause: ParseError },
            #[error(transparent)] Other(Box<dyn std::error::Error + Send + Sync>),
            #[error("code")] Code = 7,
          })",
       ALLOW "impl std::error::Error for E { " SOURCE_FN
             "#[allow(deprecated)] match self { "
             "E::Unit {..} => ::core::option::Option::None, "
             "E::Io {0: source, ..} => ::core::option::Option::Some((*source).as_dyn_error()), "
             "E::Parse {cause: source, ..} => ::core::option::Option::Some((*source).as_dyn_error()), "
             "E::Other {0: transparent} => std::error::Error::source((*transparent).as_dyn_error()), "
             "E::Code {..} => ::core::option::Option::None, } } } "
       ALLOW "impl ::core::fmt::Display for E " ENUM_FMT AS_DISPLAY MATCH_ARMS
             "self { "
             "E::Unit {} => ::core::write!(__formatter, \"unit\"), "
             "E::Io (_0) => ::core::write!(__formatter, \"io {field__0}\", "
             "field__0 = (*_0).as_display()), "
             "E::Parse { line, cause } => ::core::write!(__formatter, "
             "\"parse {line}\", line = (*line).as_display()), "
             "E::Other (_0) => ::core::fmt::Display::fmt(_0, __formatter), "
             "E::Code {} => ::core::write!(__formatter, \"code\"), } } } "
       ALLOW "impl ::core::convert::From<io::Error> for E { "
             "#[allow(deprecated)] fn from(source: io::Error) -> Self { "
             "E::Io { 0: source, } } }"},
      {"no source anywhere: no source method; no display: no Display impl",
       "enum E { A, B(u8) }",
       ALLOW "impl std::error::Error for E {}"},
      {"provide arms (1) to (4)",
       R"(enum E {
            #[error("a")] A { source: Inner, backtrace: Backtrace },
            #[error("b")] B { #[source] #[backtrace] inner: Inner },
            #[error("c")] C { #[source] inner: Inner, #[backtrace] bt: Backtrace },
            #[error("d")] D,
          })",
       ALLOW "impl std::error::Error for E { " SOURCE_FN
             "#[allow(deprecated)] match self { "
             "E::A {source: source, ..} => ::core::option::Option::Some((*source).as_dyn_error()), "
             "E::B {inner: source, ..} => ::core::option::Option::Some((*source).as_dyn_error()), "
             "E::C {inner: source, ..} => ::core::option::Option::Some((*source).as_dyn_error()), "
             "E::D {..} => ::core::option::Option::None, } } "
             PROVIDE_FN "#[allow(deprecated)] match self { "
             "E::A {backtrace: backtrace, source: source, ..} => { "
             "use kestrix::__private::KestrixProvide; source.kestrix_provide(request); "
             "request.provide_ref::<std::backtrace::Backtrace>(backtrace); } "
             "E::B {inner: source, ..} => { use kestrix::__private::KestrixProvide; "
             "source.kestrix_provide(request); } "
             "E::C {bt: backtrace, ..} => { "
             "request.provide_ref::<std::backtrace::Backtrace>(backtrace); } "
             "E::D {..} => {} } } } "
       ALLOW "impl ::core::fmt::Display for E " ENUM_FMT MATCH_ARMS "self { "
             "E::A { source, backtrace } => ::core::write!(__formatter, \"a\"), "
             "E::B { inner } => ::core::write!(__formatter, \"b\"), "
             "E::C { inner, bt } => ::core::write!(__formatter, \"c\"), "
             "E::D {} => ::core::write!(__formatter, \"d\"), } } }"},
      {"provide arms without the provide API",
       R"(enum E { #[error("a")] A { source: Inner, backtrace: Backtrace } })",
       ALLOW "impl std::error::Error for E { " SOURCE_FN
             "#[allow(deprecated)] match self { "
             "E::A {source: source, ..} => ::core::option::Option::Some((*source).as_dyn_error()), "
             "} } } "
       ALLOW "impl ::core::fmt::Display for E " ENUM_FMT MATCH_ARMS "self { "
             "E::A { source, backtrace } => ::core::write!(__formatter, \"a\"), } } }",
       false},
      {"optional sources and backtraces in provide arms",
       R"(enum E {
            #[error("a")] A { source: Option<Inner>, backtrace: Backtrace },
            #[error("b")] B(#[source] #[backtrace] Option<Inner>),
            #[error("c")] C(#[backtrace] Option<Backtrace>),
          })",
       ALLOW "impl std::error::Error for E { " SOURCE_FN
             "#[allow(deprecated)] match self { "
             "E::A {source: source, ..} => ::core::option::Option::Some("
             "(*source.as_ref()?).as_dyn_error()), "
             "E::B {0: source, ..} => ::core::option::Option::Some("
             "(*source.as_ref()?).as_dyn_error()), "
             "E::C {..} => ::core::option::Option::None, } } "
             PROVIDE_FN "#[allow(deprecated)] match self { "
             "E::A {backtrace: backtrace, source: source, ..} => { "
             "use kestrix::__private::KestrixProvide; "
             "if let ::core::option::Option::Some(source) = source { "
             "source.kestrix_provide(request); } "
             "request.provide_ref::<std::backtrace::Backtrace>(backtrace); } "
             "E::B {0: source, ..} => { use kestrix::__private::KestrixProvide; "
             "if let ::core::option::Option::Some(source) = source { "
             "source.kestrix_provide(request); } } "
             "E::C {0: backtrace, ..} => { "
             "if let ::core::option::Option::Some(backtrace) = backtrace { "
             "request.provide_ref::<std::backtrace::Backtrace>(backtrace); } } } } } "
       ALLOW "impl ::core::fmt::Display for E " ENUM_FMT MATCH_ARMS "self { "
             "E::A { source, backtrace } => ::core::write!(__formatter, \"a\"), "
             "E::B (_0) => ::core::write!(__formatter, \"b\"), "
             "E::C (_0) => ::core::write!(__formatter, \"c\"), } } }"},
      {"generic enum: bounds in variant order, deduplicated by text",
       R"(enum E<T, U> {
            #[error(transparent)] V(T),
            #[error("{0:?}")] S(#[source] Option<U>),
            #[error("w")] W { source: U },
          })",
       ALLOW "impl<T, U> std::error::Error for E<T, U> where "
             "T: std::error::Error, U: std::error::Error + 'static, " SELF_BOUNDS
             " { " SOURCE_FN "#[allow(deprecated)] match self { "
             "E::V {0: transparent} => std::error::Error::source((*transparent).as_dyn_error()), "
             "E::S {0: source, ..} => ::core::option::Option::Some("
             "(*source.as_ref()?).as_dyn_error()), "
             "E::W {source: source, ..} => ::core::option::Option::Some("
             "(*source).as_dyn_error()), } } } "
       ALLOW "impl<T, U> ::core::fmt::Display for E<T, U> where "
             "T: ::core::fmt::Display, Option<U>: ::core::fmt::Debug " ENUM_FMT
             MATCH_ARMS "self { "
             "E::V (_0) => ::core::fmt::Display::fmt(_0, __formatter), "
             "E::S (_0) => ::core::write!(__formatter, \"{field__0:?}\", "
             "field__0 = _0), "
             "E::W { source } => ::core::write!(__formatter, \"w\"), } } }"},
      {"only lifetimes: no Self bounds",
       R"(enum E<'a> { #[error("{0}")] A(&'a str) })",
       ALLOW "impl<'a> std::error::Error for E<'a> {} "
       ALLOW "impl<'a> ::core::fmt::Display for E<'a> " ENUM_FMT AS_DISPLAY
             MATCH_ARMS "self { E::A (_0) => ::core::write!(__formatter, "
             "\"{field__0}\", field__0 = (*_0).as_display()), } } }"},
      {"enum display inherited by variants, adapter imported once",
       R"(#[error("failed: {0}")] enum E { A(u8), C(u16), #[error("b")] B })",
       ALLOW "impl std::error::Error for E {} "
       ALLOW "impl ::core::fmt::Display for E " ENUM_FMT AS_DISPLAY MATCH_ARMS
             "self { "
             "E::A (_0) => ::core::write!(__formatter, \"failed: {field__0}\", "
             "field__0 = (*_0).as_display()), "
             "E::C (_0) => ::core::write!(__formatter, \"failed: {field__0}\", "
             "field__0 = (*_0).as_display()), "
             "E::B {} => ::core::write!(__formatter, \"b\"), } } }"},
      {"enum-level transparent with one variant of its own format",
       R"(#[error(transparent)] enum E { A { inner: io::Error }, #[error("b")] B })",
       ALLOW "impl std::error::Error for E { " SOURCE_FN
             "#[allow(deprecated)] match self { "
             "E::A {inner: transparent} => std::error::Error::source("
             "(*transparent).as_dyn_error()), "
             "E::B {..} => ::core::option::Option::None, } } } "
       ALLOW "impl ::core::fmt::Display for E " ENUM_FMT MATCH_ARMS "self { "
             "E::A { inner } => ::core::fmt::Display::fmt(inner, __formatter), "
             "E::B {} => ::core::write!(__formatter, \"b\"), } } }"},
      {"a deprecated enum allows the lint on each implementation",
       "#[deprecated] enum E { #[error(\"a\")] A(#[from] io::Error) }",
       ALLOW_DEPRECATED "impl std::error::Error for E { " SOURCE_FN
             "#[allow(deprecated)] match self { "
             "E::A {0: source, ..} => ::core::option::Option::Some((*source).as_dyn_error()), "
             "} } } "
       ALLOW_DEPRECATED "impl ::core::fmt::Display for E " ENUM_FMT MATCH_ARMS
             "self { E::A (_0) => ::core::write!(__formatter, \"a\"), } } } "
       ALLOW_DEPRECATED "impl ::core::convert::From<io::Error> for E { "
             "#[allow(deprecated)] fn from(source: io::Error) -> Self { "
             "E::A { 0: source, } } }"},
      {"From per variant in order, backtrace captured where distinct",
       R"(enum E {
            #[error("a")] A { #[from] source: io::Error, backtrace: Backtrace },
            #[error("b")] B(#[from] Option<fmt::Error>),
            #[error("c")] C(#[from] #[backtrace] Inner),
          })",
       ALLOW "impl std::error::Error for E { " SOURCE_FN
             "#[allow(deprecated)] match self { "
             "E::A {source: source, ..} => ::core::option::Option::Some((*source).as_dyn_error()), "
             "E::B {0: source, ..} => ::core::option::Option::Some("
             "(*source.as_ref()?).as_dyn_error()), "
             "E::C {0: source, ..} => ::core::option::Option::Some((*source).as_dyn_error()), "
             "} } " PROVIDE_FN "#[allow(deprecated)] match self { "
             "E::A {backtrace: backtrace, source: source, ..} => { "
             "use kestrix::__private::KestrixProvide; source.kestrix_provide(request); "
             "request.provide_ref::<std::backtrace::Backtrace>(backtrace); } "
             "E::B {..} => {} "
             "E::C {0: source, ..} => { use kestrix::__private::KestrixProvide; "
             "source.kestrix_provide(request); } } } } "
       ALLOW "impl ::core::fmt::Display for E " ENUM_FMT MATCH_ARMS "self { "
             "E::A { source, backtrace } => ::core::write!(__formatter, \"a\"), "
             "E::B (_0) => ::core::write!(__formatter, \"b\"), "
             "E::C (_0) => ::core::write!(__formatter, \"c\"), } } } "
       ALLOW "impl ::core::convert::From<io::Error> for E { "
             "#[allow(deprecated)] fn from(source: io::Error) -> Self { "
             "E::A { source: source, backtrace: " CAPTURE ", } } } "
       ALLOW "impl ::core::convert::From<fmt::Error> for E { "
             "#[allow(deprecated)] fn from(source: fmt::Error) -> Self { "
             "E::B { 0: ::core::option::Option::Some(source), } } } "
       ALLOW "impl ::core::convert::From<Inner> for E { "
             "#[allow(deprecated)] fn from(source: Inner) -> Self { "
             "E::C { 0: source, } } }"},
      {"generic From of an enum carries only the declared where clause",
       R"(enum E<T> where T: Clone, { #[error("a")] A(#[from] T) })",
       ALLOW "impl<T> std::error::Error for E<T> where T: Clone, "
             "T: std::error::Error + 'static, " SELF_BOUNDS " { " SOURCE_FN
             "#[allow(deprecated)] match self { "
             "E::A {0: source, ..} => ::core::option::Option::Some((*source).as_dyn_error()), "
             "} } } "
       ALLOW "impl<T> ::core::fmt::Display for E<T> where T: Clone, " ENUM_FMT
             MATCH_ARMS "self { E::A (_0) => ::core::write!(__formatter, \"a\"), } } } "
       ALLOW "impl<T> ::core::convert::From<T> for E<T> where T: Clone, { "
             "#[allow(deprecated)] fn from(source: T) -> Self { "
             "E::A { 0: source, } } }"},
  });
}

// Emitted tokens whose span is not the call site, checked by the source
// text they point at.
struct SpanCase {
  // Identifies the row when it fails, since several rows share one input and differ only in the
  // token examined.
  const char* name;
  // Parsed with default host settings, so the provide method is part of the output that `nth`
  // counts through.
  const char* input;
  const char* token;  // spelled as `spelled` writes it
  // Counts the complete output, including the attributes and signatures in front of the body.
  // Adding a token of the same spelling to an emitted head therefore shifts the numbers in this
  // table.
  int nth;            // which occurrence in the output, from 0
  // The input text that the token's span covers, or `<call site>` when the span points at no input
  // token.
  const char* underlined;
};

// Spans decide where the compiler underlines an error in generated code, so each emitted piece
// should point at the part of the declaration that caused it. A missing Error impl on a source,
// for instance, is shown at `#[source]` or `#[from]`, and a type that cannot be filled from a
// backtrace is shown at that type.
TEST(ExpandSpans, Table) {
  // To find an occurrence number, walk the expansion from its start. For a transparent struct, the
  // opening parentheses are those of `allow(` 0, `source(&self` 1, `&(dyn` 2, `Error::source(` 3
  // and `as_dyn_error(` 4, so number 4 is the forwarded call. For an enum's optional backtrace,
  // the word `backtrace` is the binding in the arm, the `if let` pattern, its operand, the path
  // segment and finally the argument, again number 4.
  const SpanCase cases[] = {
      {"error path at the visibility", "pub(crate) struct E;", "std", 0, "pub"},
      {"error path colons at the visibility", "pub(crate) struct E;", ":", 0, "pub"},
      {"error path at the keyword without visibility", "struct E;", "error", 0, "struct"},
      {"error path at the enum keyword", "enum E {}", "std", 0, "enum"},
      {"trait name at the type name", "pub enum Errors {}", "Error", 0, "Errors"},
      {"the type name keeps its span", "pub struct Xy;", "Xy", 0, "Xy"},
      {"transparent forward at the keyword",
       "#[error(transparent)] struct E { inner: io::Error }", "as_dyn_error", 0,
       "transparent"},
      {"transparent forward's call at the keyword",
       "#[error(transparent)] struct E { inner: io::Error }", "source", 1,
       "transparent"},
      {"transparent forward's parenthesis at the keyword",
       "#[error(transparent)] struct E { inner: io::Error }", "(", 4,
       "transparent"},
      {"transparent member keeps its span",
       "#[error(transparent)] struct E { inner: io::Error }", "inner", 0,
       "inner"},
      {"source call at the source attribute",
       "struct E { #[source] cause: Option<io::Error> }", "as_dyn_error", 0,
       "source"},
      {"self of the source call at the source attribute",
       "struct E { #[source] cause: Option<io::Error> }", "self", 1, "source"},
      {"as_ref at the member", "struct E { #[source] cause: Option<io::Error> }",
       "as_ref", 0, "cause"},
      {"question mark at the member",
       "struct E { #[source] cause: Option<io::Error> }", "?", 0, "cause"},
      {"source call at the from attribute", "struct E(#[from] io::Error);",
       "as_dyn_error", 0, "from"},
      {"source call at a field named source", "struct E { source: io::Error }",
       "as_dyn_error", 0, "source"},
      {"tuple binding at the format literal", R"(#[error("{0}")] struct E(u8);)",
       "_0", 0, R"("{0}")"},
      {"tuple member at the transparent keyword",
       "#[error(transparent)] struct E(io::Error);", "0", 0, "transparent"},
      {"struct source provide at the member",
       "struct E { #[source] inner: Inner, backtrace: Backtrace }",
       "kestrix_provide", 0, "inner"},
      {"struct optional source provide at the member",
       "struct E { #[source] inner: Option<Inner>, backtrace: Backtrace }",
       "if", 0, "inner"},
      {"declared where keyword is copied", "struct E<T> where T: Clone { source: T }",
       "where", 0, "where"},
      {"created where keyword is at the call site", "struct E<T> { source: T }",
       "where", 0, "<call site>"},
      {"enum source arm call at the from attribute",
       R"(enum E { #[error("a")] A(#[from] io::Error) })", "as_dyn_error", 0,
       "from"},
      {"enum source binding at the call site",
       R"(enum E { #[error("a")] A(#[from] io::Error) })", "source", 2,
       "<call site>"},
      {"enum optional source as_ref at the member",
       R"(enum E { #[error("a")] A { #[source] inner: Option<Inner> } })",
       "as_ref", 0, "inner"},
      {"enum transparent forward at the keyword",
       R"(enum E { #[error(transparent)] A(io::Error) })", "as_dyn_error", 0,
       "transparent"},
      {"enum transparent binding at the call site",
       R"(enum E { #[error(transparent)] A(io::Error) })", "transparent", 0,
       "<call site>"},
      {"enum transparent display binding at the member span",
       R"(enum E { #[error(transparent)] A(io::Error) })", "_0", 0,
       "transparent"},
      {"enum provide call at the source member",
       R"(enum E { #[error("a")] A { #[source] inner: Inner, backtrace: Backtrace } })",
       "kestrix_provide", 0, "inner"},
      {"enum provide receiver keeps the call site",
       R"(enum E { #[error("a")] A { #[source] inner: Inner, backtrace: Backtrace } })",
       "source", 4, "<call site>"},
      {"enum optional provide pattern at the source member",
       R"(enum E { #[error("a")] A { #[source] inner: Option<Inner>, backtrace: Backtrace } })",
       "Some", 1, "inner"},
      // Code that needs a field to be a backtrace stands at its type.
      {"a backtrace filled by From at its type",
       "struct E { #[from] source: io::Error, #[backtrace] trace: std::string::String }",
       "capture", 0, "String"},
      {"an optional backtrace filled by From at the inner type",
       "struct E { #[from] source: io::Error, #[backtrace] trace: Option<Bt> }",
       "capture", 0, "Bt"},
      {"a struct's backtrace offered at its type",
       "struct E { #[backtrace] trace: Bt }", "&", 2, "Bt"},
      {"an enum's optional backtrace offered at the inner type",
       R"(enum E { #[error("a")] A { #[backtrace] trace: Option<Bt> } })",
       "backtrace", 4, "Bt"},
      {"enum provide of a source that is the backtrace at its member",
       R"(enum E { #[error("a")] A { #[source] #[backtrace] inner: Inner } })",
       "kestrix_provide", 0, "inner"},
  };
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to outlive the lookup below, because the spans in the output are turned back into text
    // through this object.
    test::Parsed p(c.input, false);
    // No host is passed, and the rows that look for `kestrix_provide` depend on the default one
    // having the provide API.
    TokenBuffer out = derive_error(p.buf());
    uint32_t i = test::find_token(out, c.token, c.nth);
    // A missing token gives kNone, which must not be used as an index below. ASSERT leaves the
    // whole test, so the rows after a failing one are not run.
    ASSERT_NE(i, kNone) << readable_text(out);
    // Compares the text under the span rather than an offset, so editing a row's input does not
    // require recomputing positions.
    EXPECT_EQ(p.text(out[i].span), c.underlined) << readable_text(out);
  }
}

// Everything copied from the input remembers the token it copies, so the
// bridge can hand the compiler its own tokens back.
TEST(ExpandSpans, CopiedTokensKeepTheirOrigin) {
  // Chosen so that copies come from different parts of the declaration: the type name, a
  // parameter, a bound from the where clause and a field name.
  test::Parsed p("struct Named<T> where T: Clone { source: Option<T> }", false);
  TokenBuffer out = derive_error(p.buf());
  // For the first three words, the earliest occurrence is already a copy; `T`, for example, is
  // first met in `impl<T>`.
  for (const char* tok : {"Named", "T", "Clone", "source"}) {
    SCOPED_TRACE(tok);
    uint32_t i = test::find_token(out, tok, 0);
    // Checked before the `source` adjustment so that an output lacking the word altogether fails
    // here.
    ASSERT_NE(i, kNone);
    // The first `source` is the emitted method name, not a copy.
    if (std::string(tok) == "source") i = test::find_token(out, tok, 1);
    // Repeated because `i` may just have been looked up again. Occurrence 1 of `source` is the
    // field in `self.source`, and it exists only if the method body was emitted.
    ASSERT_NE(i, kNone);
    // The origin is separate from the span: a synthesized token can point at input text through
    // its span and still have no input token behind it.
    EXPECT_NE(out[i].origin, kNone) << readable_text(out);
  }
  // The counterpart to the loop. The input contains no `fn`, so this token is synthesized and must
  // have no origin; a derive that gave an origin to each token would pass the loop but fail here.
  uint32_t fn = test::find_token(out, "fn", 0);
  ASSERT_NE(fn, kNone);
  EXPECT_EQ(out[fn].origin, kNone);
}

// The driver returns either the items or exactly one error, and never the
// declaration itself.
TEST(Derive, ItemsOrOneError) {
  // The inputs cover refusal of the item kind, refusal during validation, and success.
  struct Case {
    const char* input;
    // Errors are written as the message, then ` @ `, then the source text they cover. The enum row
    // has two grounds for refusal, the repeated #[from] and variant B without a message, and the
    // duplicate is the one reported.
    const char* expected;  // derive_text, or a prefix of it for items
  } cases[] = {
      {"union U { a: u32 }",
       "error: union as errors are not supported @ union U { a: u32 }"},
      // A whole item through `$item:item`: the error is over its tokens.
      {"$(union U { a: u32 })",
       "error: union as errors are not supported @ union U { a: u32 }"},
      {R"(enum E { #[error("a")] A(#[from] X, #[from] Y), B })",
       "error: duplicate #[from] attribute @ #[from]"},
      {"#[error(transparent)] struct E(u8, u8);",
       "error: #[error(transparent)] requires exactly one field @ "
       "#[error(transparent)]"},
      {"pub struct E { source: io::Error }",
       "# [ automatically_derived ] # [ allow ( unused_qualifications ) ] impl std "
       ":: error :: Error for E {"},
  };
  // The rows have no names, so the declaration itself labels a failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string out = test::derive_text(c.input);
    // `substr` stops at the end of a shorter string, so output that is too short simply compares
    // unequal. This also means the error rows are compared as prefixes, like the row with items.
    EXPECT_EQ(out.substr(0, std::string(c.expected).size()), c.expected);
    // Looks through the whole output, beyond the compared prefix. A derive's output is added next
    // to the declaration, so echoing the struct would define it twice. Only the last row has `pub
    // struct` in its input, which makes it the one that can trip this check.
    EXPECT_EQ(out.find("pub struct"), std::string::npos);
  }
}

// Expansion trusts validation but must not crash on a model it would have
// refused: a transparent holder without fields, bound positions past the
// fields, a variant with neither display nor marker, missing generics.
TEST(Expand, SurvivesModelsValidationRefuses) {
  {
    // Starts from a declaration that validation accepts and then damages the model by hand, since
    // parsing would never yield these states.
    test::Parsed p(R"(#[error("{0}")] struct E(u8);)");
    // The model is taken out of the parse result on the next line, which is possible only if
    // parsing succeeded.
    ASSERT_TRUE(p.ok());
    // A reference, so the edits below change the model held by `p`, and each later step builds on
    // the damage already done.
    ast::Model& m = p.input->value();
    // Field 7 does not exist, as the struct has only field 0; code that looked up the bound's type
    // without a range check would read past the field list.
    m.formats.bounds.push_back(FieldBound{7, Trait::Debug});
    // Appending to the shared list is not enough, because a display sees only its own range.
    // Moving the end to the new size brings the added entry into that range while keeping the ones
    // already there.
    m.formats.displays[m.holders[0].attrs.display].bounds.end =
        static_cast<uint32_t>(m.formats.bounds.size());
    // Bounds are written only for field types that involve a type parameter. Claiming that for
    // `u8` sends the valid field through the bound code as well, in a type that declares no
    // generics.
    m.fields[0].ty.mentions_param = true;
    // The plan is computed anew from the altered model, so planning and emission are both
    // exercised. The content does not matter here; reaching a non-empty result without a crash is
    // the whole requirement.
    EXPECT_FALSE(emit(p.buf(), m, make_plan(p.buf(), m), HostCaps{})->tokens.empty());
    // Second state, built on the first. The display index is cleared only now because the range
    // edit above still needed it.
    m.holders[0].attrs.display = kNone;
    // A mark with an empty token range and the call site as its span, so emission has no keyword
    // in the source to point at.
    m.holders[0].attrs.transparent = Mark{TokenRange{}, kCallSite, true};
    // Transparent forwarding names the holder's single field, and now there is none. The range is
    // emptied together with the list cleared below; otherwise the holder would still refer to
    // entries that are gone.
    m.holders[0].fields = IndexRange{};
    m.fields.clear();
    // The parameter list and where clause go too, so the impl heads must be written without them.
    m.generics = ast::Generics();
    m.has_head = false;
    // Plans again, since the earlier plan described a model that still had a field and a display.
    EXPECT_FALSE(emit(p.buf(), m, make_plan(p.buf(), m), HostCaps{})->tokens.empty());
  }
  {
    // The same approach for the enum path, where each variant is a holder of its own: A is holder
    // 0 and B is holder 1.
    test::Parsed p(R"(#[error("x {0}")] enum E { A(u8), B { b: u8 } })");
    ASSERT_TRUE(p.ok());
    ast::Model& m = p.input->value();
    // An index into the list of displays, not a reference. Variant A has no message of its own, so
    // this is the one given on the enum.
    const uint32_t a = m.holders[0].attrs.display;
    // Variant A has a single field, so position 9 lies outside it; the trait is one that the
    // message does not ask for.
    m.formats.bounds.push_back(FieldBound{9, Trait::Octal});
    // Unlike the struct block, which widens the range, this replaces it with the new entry alone.
    // If the list held one bound before the push, the range becomes 1 to 2, and the only bound
    // left on this display is the one that matches no field.
    m.formats.displays[a].bounds =
        IndexRange{static_cast<uint32_t>(m.formats.bounds.size() - 1),
            static_cast<uint32_t>(m.formats.bounds.size())};
    // Marks A's `u8` as involving a type parameter although the enum declares none, as in the
    // struct block.
    m.fields[0].ty.mentions_param = true;
    // Cuts B off from the message it took from the enum, so the transparent mark set below is all
    // that describes it.
    m.holders[1].attrs.display = kNone;
    // Only B's range is emptied and the field list stays, so A remains intact while B has no
    // member to forward to.
    m.holders[1].fields = IndexRange{};
    m.holders[1].attrs.transparent = Mark{TokenRange{}, kCallSite, true};
    m.generics = ast::Generics();
    // The emitted result is also converted to a flat buffer here, so that step has to cope with
    // the output of a damaged model as well.
    TokenBuffer out = to_buffer(*emit(p.buf(), m, make_plan(p.buf(), m), HostCaps{}));
    EXPECT_FALSE(out.tokens.empty());
  }
}

}  // namespace
}  // namespace kestrix
