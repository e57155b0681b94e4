// The derive-input parser: declarations of every shape summarised field by
// field and printed back, types described by kind and path structure,
// malformed input checked by message and underlined text, the cursor's
// own messages, string literal values, and the depth and size limits.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "syntax/parser.h"
#include "syntax/printer.h"
#include "test_util.h"

namespace kestrix::syntax {
namespace {

// Token text in the expected strings follows canonical_text: tokens stand one space apart, but
// punctuation that is joint in the source stays glued. So `Vec<Vec<u8>>` reads `Vec < Vec < u8
// >>`, and a change in the printer's spacing shows up in these tables as well as a change in the
// parser.
std::string text(const TokenBuffer& b, TokenRange r) { return canonical_text(b, r); }
// Prints the whole token tree that starts at `i`: one token, or a group with its contents and
// closing delimiter. An absent index gives `-`, so it can be passed without a check first.
std::string text1(const TokenBuffer& b, uint32_t i) {
  return i == kNone ? "-" : canonical_text(b, TokenRange{i, b.next_tree(i)});
}

// These names are the outer words of every type in the expected strings, so renaming one breaks
// the tables below. The switch has no default, which lets a compiler warn when a TypeKind is
// added; `?` is reached by a value outside the listed kinds.
const char* type_kind_name(TypeKind k) {
  switch (k) {
    case TypeKind::Path: return "path";
    case TypeKind::Reference: return "ref";
    case TypeKind::Ptr: return "ptr";
    case TypeKind::Slice: return "slice";
    case TypeKind::Array: return "array";
    case TypeKind::Tuple: return "tuple";
    case TypeKind::Paren: return "paren";
    case TypeKind::FnPtr: return "fn";
    case TypeKind::TraitObject: return "dyn";
    case TypeKind::ImplTrait: return "impl";
    case TypeKind::Never: return "never";
    case TypeKind::Infer: return "infer";
    case TypeKind::Macro: return "macro";
    case TypeKind::Group: return "group";
  }
  return "?";
}

// A type as its structure: `path(Vec<path(u8)>)`, `ref'a(path(str))`,
// `tuple(path(A),path(B))`. Argument kinds other than types print their
// tokens with a tag.
std::string describe(const TokenBuffer& b, TypeRef t) {
  // Children are stored as ids, so each step down goes through `t.at`, which pairs the id with the
  // tree `t` belongs to.
  const TypeNode& n = t.node();
  std::string s = type_kind_name(n.kind);
  switch (n.kind) {
    case TypeKind::Path: {
      s += "(";
      // A qualified self leaves just a mark; the type inside it is not described. The trait's
      // segments and those after the `>` sit in one list, so `<T as ::a::Tr<U>>::X::Y` reads
      // `<qself>::a::Tr<path(U)>::X::Y`, where the leading `::` belongs to the trait path.
      if (n.qself) s += "<qself>";
      if (n.leading_colon) s += "::";
      for (size_t i = 0; i < t.segments().size(); ++i) {
        const PathSegment& seg = t.segments()[i];
        if (i > 0) s += "::";
        s += b.text_of(seg.ident);
        // Parenthesised arguments shrink to a fixed `(..)`, so the tables do not compare parameter
        // and return types here: `Fn(u8, &str) -> bool` reads `Fn(..)`.
        if (seg.args == PathSegment::Args::Paren) s += "(..)";
        // The brackets are printed for an angle list even when it is empty, which keeps `Option<>`
        // apart from a plain `Option`.
        if (seg.args != PathSegment::Args::Angle) continue;
        s += "<";
        for (size_t k = 0; k < t.args(seg).size(); ++k) {
          const GenericArg& a = t.args(seg)[k];
          if (k > 0) s += ",";
          switch (a.kind) {
            case GenericArg::Kind::Lifetime:
              // The index names the identifier after the quote, so the quote is put back by hand.
              // A lifetime wrapped in a macro group gives the same text: `Cow<$('a), str>` and
              // `Cow<'a, str>` both start with `Cow<'a`.
              s += "'" + std::string(b.text_of(a.lifetime_ident));
              break;
            case GenericArg::Kind::Type:
              // A type argument without a node prints `<null>` instead of being followed. No
              // expected string contains that word, so such an argument fails the comparison
              // rather than reading a bad id.
              s += a.type.valid() ? describe(b, t.at(a.type)) : "<null>";
              break;
            // Constants print their tokens under a tag. A bare name cannot be told from a type by
            // syntax alone, so in `A<{ N + 1 }, 3, N>` the first two arguments read as `const` and
            // the last as `path(N)`.
            case GenericArg::Kind::Const: s += "const " + text(b, a.range); break;
            case GenericArg::Kind::Binding: s += "bind " + text(b, a.range); break;
            case GenericArg::Kind::Constraint: s += "has " + text(b, a.range); break;
          }
        }
        s += ">";
      }
      return s + ")";
    }
    case TypeKind::Reference:
      // The lifetime goes between the kind and the bracket, giving `ref'a(...)`, then the case
      // falls through to the printing shared by all kinds with one element. Mutability is not
      // shown: `&'a mut T` and `&'a T` both read `ref'a(path(T))`.
      if (n.lifetime_ident.valid()) s += "'" + std::string(b.text_of(n.lifetime_ident));
      [[fallthrough]];
    case TypeKind::Ptr:
    case TypeKind::Slice:
    case TypeKind::Array:
    case TypeKind::Paren:
    case TypeKind::Group:
      return s + "(" + describe(b, t.elem()) + ")";
    case TypeKind::Tuple: {
      s += "(";
      // Commas are written between elements, so a trailing comma in the source leaves no trace.
      // The kind tells the near forms apart: `()` is `tuple()`, `(u8,)` is `tuple(path(u8))` and
      // `(u8)` is `paren(path(u8))`.
      for (size_t i = 0; i < t.tree->elems(t.id).size(); ++i) {
        if (i > 0) s += ",";
        s += describe(b, t.at(t.tree->elems(t.id)[i]));
      }
      return s + ")";
    }
    // The remaining kinds, such as `fn`, `dyn`, `impl` and `macro`, print their name alone. Their
    // contents are covered by range checks instead, so `dyn Error` and `dyn Error + Send` have the
    // same description.
    default:
      return s;
  }
}

// Checks that every range the parser filled covers whole token trees and
// that nested ranges sit inside their parents, and that the nodes lie in
// postorder: each child inside its parent's subtree, before the parent.
void check_type_ranges(const TokenBuffer& b, TypeRef t, TokenRange outer) {
  const TypeNode& n = t.node();
  EXPECT_LE(outer.begin, n.range.begin);
  EXPECT_LE(n.range.end, outer.end);
  // `first` is the lowest id in the node's subtree. In postorder a subtree fills the ids from
  // `first` up to the node itself: in `Vec<Option<u8>>` the `u8` is 0, `Option` is 1 and `Vec` is
  // 2, and all three have `first` 0.
  EXPECT_LE(n.first.id, t.id.id);
  // Checks the ids first, then recurses with the tightest range known for the child. The child's
  // id must be strictly below the parent's, since an equal id would make a node its own child.
  auto child = [&](TypeId c, TokenRange within) {
    EXPECT_LE(n.first.id, c.id);
    EXPECT_LT(c.id, t.id.id);
    check_type_ranges(b, t.at(c), within);
  };
  if (has_elem(n.kind)) {
    child(t.tree->elem(t.id), n.range);
    // With a single child, the subtree has to start where the child's does. For `&[u8]` the ids
    // are `u8` 0, slice 1 and reference 2, so the reference and the slice both start at 0.
    EXPECT_EQ(t.elem().node().first.id, n.first.id);  // the only child
  }
  for (TypeId e : t.tree->elems(t.id)) child(e, n.range);
  for (const PathSegment& seg : t.segments()) {
    for (const GenericArg& a : t.args(seg)) {
      // Ranges nest in three steps: the segment holds the argument, and the argument holds its
      // type. Passing `a.range` down catches a type that spills into a neighbouring argument,
      // which the range of the whole path would let through.
      EXPECT_LE(seg.range.begin, a.range.begin);
      EXPECT_LE(a.range.end, seg.range.end);
      if (a.type.valid()) child(a.type, a.range);
    }
  }
  // Each segment begins at its identifier, and one `::` separates it from
  // the next (after a qualified self the first segments follow `>`).
  const View<PathSegment> segs = t.segments();
  for (size_t i = 0; i < segs.size(); ++i) {
    EXPECT_EQ(segs[i].range.begin, segs[i].ident.id);
    EXPECT_LE(n.range.begin, segs[i].range.begin);
    EXPECT_LE(segs[i].range.end, n.range.end);
    if (i > 0 && !n.qself) {
      // `::` is two tokens, so the next segment begins two past the end of the one before. In
      // `a::B` the first segment ends at 1 and `B` is token 3. In `<T as Iterator>::Item` the `>`
      // lies between as well: `Iterator` ends at 4 and `Item` is token 7, which is why a qualified
      // self is left out.
      EXPECT_EQ(segs[i - 1].range.end + 2, segs[i].range.begin);
    }
  }
  // A leaf keeps no nodes beneath it.
  if (n.kind != TypeKind::Path && n.kind != TypeKind::Tuple && !has_elem(n.kind)) {
    // For kinds without children the subtree is the node alone. A parser that built nodes for the
    // parameters of `fn(u8)` and left them in place would show up here as a `first` below the
    // node's own id.
    EXPECT_EQ(n.first.id, t.id.id);
  }
}

// Returns the description and also checks the ranges on the way, so a call to `describe` on a tree
// can add test failures of its own. Fields are joined by `; ` and the bracket style shows the
// kind; a unit returns early because it has neither.
std::string describe_fields(const TokenBuffer& b, const Tree& tree, const Fields& f) {
  std::string s;
  switch (f.kind) {
    case Fields::Kind::Named: s = "{"; break;
    case Fields::Kind::Unnamed: s = "("; break;
    case Fields::Kind::Unit: return "unit";
  }
  for (size_t i = 0; i < tree.fields(f).size(); ++i) {
    const Field& fl = tree.fields(f)[i];
    if (i > 0) s += "; ";
    // Attributes appear as a count before the name, and their text is seen in the field's range
    // after `@`. Visibility has no mark of its own here and is compared through that range too.
    if (!fl.attrs.empty()) s += std::to_string(fl.attrs.size()) + "attr ";
    if (fl.ident.valid()) s += std::string(b.text_of(fl.ident)) + ": ";
    const TypeRef ty{&tree, fl.ty};
    s += describe(b, ty);
    s += " @ " + text(b, fl.range);
    check_type_ranges(b, ty, fl.range);
    // The type is the last part of a field, so both ranges end at the same token. A field that
    // took in the separating comma, or a type that stopped short, fails here.
    EXPECT_EQ(ty.range().end, fl.range.end);
  }
  return s + (f.kind == Fields::Kind::Named ? "}" : ")");
}

// The parts of a derive input that the passes read, one line each.
std::string describe(const TokenBuffer& b, const Tree& tree) {
  const DeriveInput& d = tree.decl;
  std::string s;
  switch (d.kind) {
    case DeriveInput::Kind::Struct: s = "struct "; break;
    case DeriveInput::Kind::Enum: s = "enum "; break;
    case DeriveInput::Kind::Union: s = "union "; break;
  }
  // Builds one header line followed by indented lines for generics, where clause and body.
  // Optional parts add text just when present, so an expected string without `vis=` or `where`
  // also asserts that the parser found none.
  s += b.text_of(d.ident);
  if (!d.attrs.empty()) s += " attrs=" + std::to_string(d.attrs.size());
  // `vis` is the index of the `pub` token, not of the whole visibility, so `pub(crate) struct S`
  // also prints `vis=pub`. For a macro fragment it is the `pub` inside the group, and an empty
  // fragment leaves it unset.
  if (d.vis.valid()) s += " vis=" + text1(b, d.vis);
  const Generics& g = d.generics;
  // The presence of `<` decides, not the number of parameters, so `struct S<>;` still prints a
  // `generics <>` line. The printed pair comes from the recorded indices of both brackets.
  if (g.lt.valid()) {
    s += "\n  generics " + text1(b, g.lt) + text1(b, g.gt);
    for (const GenericParam& p : g.params) {
      const char* k = p.kind == GenericParam::Kind::Lifetime ? "lifetime"
                      : p.kind == GenericParam::Kind::Const  ? "const"
                                                              : "type";
      // The columns are the bare identifier, the name as written, the parameter without its
      // default, and the parameter in full. For `const N: usize = 3` they read `N | N | const N :
      // usize | const N : usize = 3`; for a lifetime the first is `a` and the second `'a`.
      s += "\n  " + std::string(k) + " " + std::string(b.text_of(p.ident)) + " | " +
           text(b, p.name) + " | " + text(b, p.no_default) + " | " + text(b, p.full);
      // A parameter's attributes are kept as one token range rather than a list of records, so
      // their text is printed instead of a count. The same tokens also begin the last two columns.
      if (!p.attrs.empty()) s += " | attrs " + text(b, p.attrs);
    }
  }
  // Tested by the keyword, because a where clause may hold no predicates: `where { t: T }` prints
  // `where ` with nothing after it. A trailing comma stays inside the predicate range and sets the
  // flag as well, so `where T: Clone, ;` shows both `,` and `[trailing]`.
  if (g.where_clause.where_kw.valid()) {
    s += "\n  where " + text(b, g.where_clause.predicates);
    if (g.where_clause.trailing_comma) s += " [trailing]";
  }
  if (d.kind == DeriveInput::Kind::Enum) {
    // Each variant prints its fields and then its own range, which reaches over attributes, a
    // visibility and the discriminant. That range is where `= 1 << 2` is compared. An enum without
    // variants adds no line.
    for (const Variant& v : tree.variants()) {
      s += "\n  ";
      if (!v.attrs.empty()) s += std::to_string(v.attrs.size()) + "attr ";
      s += std::string(b.text_of(v.ident)) + " " + describe_fields(b, tree, v.fields) +
           " @ " + text(b, v.range);
    }
  } else {
    s += "\n  " + describe_fields(b, tree, d.fields);
  }
  return s;
}

struct DeclCase {
  const char* source;
  const char* expected;
};

// Each declaration parses, its tree reads as expected, and its range prints
// back as the whole input.
void check_decls(const std::vector<DeclCase>& cases, bool fragments) {
  for (const DeclCase& c : cases) {
    SCOPED_TRACE(c.source);
    // With `fragments` set, `$( )` in the source becomes a group without delimiters, as a macro
    // would pass it; the printer shows such a group as `\( \)`.
    LexedSource lexed = fragments ? test::lex_fragments(c.source) : test::lex_or_fail(c.source);
    const TokenBuffer& b = lexed.tokens;
    Result<Tree> r = parse_derive_input(b);
    // The tree is read below, so a failed parse has to stop here. ASSERT returns from this helper,
    // which also skips the later cases of the same table; the trace names the declaration that
    // failed.
    ASSERT_TRUE(r.ok()) << r.error().message << " @ "
                        << test::underlined(c.source, lexed, r.error());
    EXPECT_EQ(describe(b, *r), c.expected);
    const DeriveInput& d = r->decl;
    // The declaration must span the whole buffer. This holds as well when one macro group wraps
    // the entire item: the range then covers the group and not just its contents.
    EXPECT_EQ(d.range.begin, 0u);
    EXPECT_EQ(d.range.end, b.size());
    EXPECT_EQ(text(b, d.range), canonical_text(b));
    static const char* const kKeywords[] = {"struct", "enum", "union"};
    // The array is indexed by the enumerator's value, so its order has to match `Struct`, `Enum`,
    // `Union`. It ties the reported kind to the keyword really found in the source.
    EXPECT_TRUE(b.is_ident(d.keyword, kKeywords[static_cast<int>(d.kind)]));
    const Generics& g = d.generics;
    if (g.lt.valid()) {
      // `>` is the one that closes the parameter list, not one inside it.
      uint32_t last = g.params.empty() ? g.lt + 1 : g.params.back().full.end;
      // Between the last parameter and the closing `>` there may be nothing or one trailing comma.
      // With no parameters the span starts just after `<`. If an inner `>` had been taken as the
      // closing one, as could happen in `<T: Iterator<Item = Vec<u8>>, U>`, this text would not
      // match.
      std::string between = text(b, TokenRange{last, g.gt});
      EXPECT_TRUE(between.empty() || between == ",") << between;
      EXPECT_TRUE(b.is_punct(g.gt, '>'));
    }
    if (g.where_clause.where_kw.valid()) {
      EXPECT_TRUE(b.is_ident(g.where_clause.where_kw, "where"));
      EXPECT_EQ(g.where_clause.predicates.begin, g.where_clause.where_kw + 1);
    }
  }
}

// A doc comment counts as an attribute, so `#[derive(Debug)] /// doc` followed by `#[error(...)]`
// gives `attrs=3`. Trailing commas add no field, and the three empty forms `S;`, `S {}` and `S()`
// stay distinct.
TEST(ParseDeriveInput, Structs) {
  check_decls({
      {"struct S;", "struct S\n  unit"},
      {"struct S {}", "struct S\n  {}"},
      {"struct S();", "struct S\n  ()"},
      {"pub struct S { a: u8, pub b: String, }",
       "struct S vis=pub\n  {a: path(u8) @ a : u8; b: path(String) @ pub b : String}"},
      {"pub(crate) struct S(pub(crate) u8, pub(super) u16, pub(self) u32, pub(in a::b) u64);",
       "struct S vis=pub\n  (path(u8) @ pub ( crate ) u8; path(u16) @ pub ( super ) u16; "
       "path(u32) @ pub ( self ) u32; path(u64) @ pub ( in a :: b ) u64)"},
      // `pub (A, B)` in a tuple struct is a public tuple-typed field.
      {"struct S(pub (A, B), pub (crate::C));",
       "struct S\n  (tuple(path(A),path(B)) @ pub ( A , B ); paren(path(crate::C)) @ pub ( crate "
       ":: C ))"},
      {"#[derive(Debug)] /// doc\n#[error(\"x {0}\")] struct S(#[source] #[doc = \"y\"] E);",
       "struct S attrs=3\n  (2attr path(E) @ # [ source ] # [ doc = \"y\" ] E)"},
      {"struct S<T>(T) where T: Clone;",
       "struct S\n  generics <>\n  type T | T | T | T\n  where T : Clone\n  (path(T) @ T)"},
      {"struct S<T> where T: Clone, ;",
       "struct S\n  generics <>\n  type T | T | T | T\n  where T : Clone , [trailing]\n  unit"},
      {"struct S<T> where { t: T }",
       "struct S\n  generics <>\n  type T | T | T | T\n  where \n  {t: path(T) @ t : T}"},
      {"union U<T: Copy> { a: T, b: u32 }",
       "union U\n  generics <>\n  type T | T | T : Copy | T : Copy\n  "
       "{a: path(T) @ a : T; b: path(u32) @ b : u32}"},
      {"struct r#type { r#fn: r#mod::X }",
       "struct r#type\n  {r#fn: path(r#mod::X) @ r#fn : r#mod :: X}"},
  }, false);
}

// The hard part is finding where a bound ends. The `>` of `->` closes nothing, and in
// `Into<Vec<Vec<T>>>= ()` three `>` close three levels before the `=` starts the default. Empty
// bounds such as `T:` are accepted, and the colon stays in the range without the default.
TEST(ParseDeriveInput, Generics) {
  check_decls({
      {"struct S<'a, 'b: 'a + 'static, T: ?Sized + Clone + 'a = u8, const N: usize = 3>(T);",
       "struct S\n  generics <>\n"
       "  lifetime a | 'a | 'a | 'a\n"
       "  lifetime b | 'b | 'b : 'a + 'static | 'b : 'a + 'static\n"
       "  type T | T | T : ? Sized + Clone + 'a | T : ? Sized + Clone + 'a = u8\n"
       "  const N | N | const N : usize | const N : usize = 3\n"
       "  (path(T) @ T)"},
      {"struct S<#[cfg(x)] T: Default = Vec<u8>, const M: i8 = -1, const K: u8 = { 1 + 2 },>;",
       "struct S\n  generics <>\n"
       "  type T | T | # [ cfg ( x ) ] T : Default | # [ cfg ( x ) ] T : Default = Vec < u8 > "
       "| attrs # [ cfg ( x ) ]\n"
       "  const M | M | const M : i8 | const M : i8 = - 1\n"
       "  const K | K | const K : u8 | const K : u8 = { 1 + 2 }\n  unit"},
      // Closing angle brackets come as joint `>` puncts; each closes one level.
      {"struct S<T: Iterator<Item = Vec<u8>>, U: Into<Vec<Vec<T>>>= ()>;",
       "struct S\n  generics <>\n"
       "  type T | T | T : Iterator < Item = Vec < u8 >> | T : Iterator < Item = Vec < u8 >>\n"
       "  type U | U | U : Into < Vec < Vec < T >>> | U : Into < Vec < Vec < T >>>= ( )\n  unit"},
      {"struct S<F: for<'a> Fn(&'a T) -> U + Send, G: FnMut(), T, U: ~const Tr + async Fn()>;",
       "struct S\n  generics <>\n"
       "  type F | F | F : for < 'a > Fn ( & 'a T ) -> U + Send | F : for < 'a > Fn ( & 'a T ) "
       "-> U + Send\n"
       "  type G | G | G : FnMut ( ) | G : FnMut ( )\n"
       "  type T | T | T | T\n"
       "  type U | U | U : ~ const Tr + async Fn ( ) | U : ~ const Tr + async Fn ( )\n  unit"},
      {"struct S<T: (Clone) + ?Sized + ::std::fmt::Debug + 'static +>;",
       "struct S\n  generics <>\n"
       "  type T | T | T : ( Clone ) + ? Sized + :: std :: fmt :: Debug + 'static + | "
       "T : ( Clone ) + ? Sized + :: std :: fmt :: Debug + 'static +\n  unit"},
      {"struct S<T:, 'a:>;",
       "struct S\n  generics <>\n  type T | T | T : | T :\n  lifetime a | 'a | 'a : | 'a :\n"
       "  unit"},
      {"struct S<>;", "struct S\n  generics <>\n  unit"},
      {"struct S<T> where T: Iterator, T::Item: Clone, <T as Tr>::X: Copy, 'a: 'b + 'c, "
       "for<'x> &'x T: Into<u8>, Vec<T>: Default, { t: T }",
       "struct S\n  generics <>\n  type T | T | T | T\n"
       "  where T : Iterator , T :: Item : Clone , < T as Tr >:: X : Copy , 'a : 'b + 'c , "
       "for < 'x > & 'x T : Into < u8 >, Vec < T >: Default , [trailing]\n"
       "  {t: path(T) @ t : T}"},
      {"struct S<T, U>(T, U) where #[cfg(x)] T: Copy, U: for<'a> FnOnce(&'a T) -> &'a U;",
       "struct S\n  generics <>\n  type T | T | T | T\n  type U | U | U | U\n"
       "  where # [ cfg ( x ) ] T : Copy , U : for < 'a > FnOnce ( & 'a T ) -> & 'a U\n"
       "  (path(T) @ T; path(U) @ U)"},
      {"enum E<T> where T: Fn() -> u8 + Send { A(T) }",
       "enum E\n  generics <>\n  type T | T | T | T\n  where T : Fn ( ) -> u8 + Send\n"
       "  A (path(T) @ T) @ A ( T )"},
  }, false);
}

// A discriminant is an arbitrary expression, so its end is found by the comma that separates
// variants. Commas inside `f::<u8, u16>(1, 2)` or a brace block must not end it, the `<<` of `1 <<
// 2` must not open an argument list, and the `->` in `fn() -> u8, u16` must not close one.
TEST(ParseDeriveInput, Enums) {
  check_decls({
      {"enum E {}", "enum E"},
      {"pub enum E { A, B(u8), C { x: u8, y: (u8, u16) }, }",
       "enum E vis=pub\n  A unit @ A\n  B (path(u8) @ u8) @ B ( u8 )\n"
       "  C {x: path(u8) @ x : u8; y: tuple(path(u8),path(u16)) @ y : ( u8 , u16 )} "
       "@ C { x : u8 , y : ( u8 , u16 ) }"},
      {"enum E { #[error(\"a\")] A = 1, B = 1 << 2, C = -3, D = { let x = (1, 2); x.0 }, "
       "E = f::<u8, u16>(1, 2), F = S::<A<B, C>, -> D>::N, G = f::<fn() -> u8, u16>() }",
       "enum E\n  1attr A unit @ # [ error ( \"a\" ) ] A = 1\n  B unit @ B = 1 << 2\n"
       "  C unit @ C = - 3\n  D unit @ D = { let x = ( 1 , 2 ) ; x . 0 }\n"
       "  E unit @ E = f ::< u8 , u16 > ( 1 , 2 )\n"
       "  F unit @ F = S ::< A < B , C >, -> D >:: N\n"
       "  G unit @ G = f ::< fn ( ) -> u8 , u16 > ( )"},
      {"enum E { A(u8) = 1, B { x: u8 } = 2 }",
       "enum E\n  A (path(u8) @ u8) @ A ( u8 ) = 1\n  B {x: path(u8) @ x : u8} @ B { x : u8 } = 2"},
      {"enum E { pub A }", "enum E\n  A unit @ pub A"},
      {"enum E { /// one\n#[from] A(#[source] E), #[error(transparent)] B { #[x] y: u8 }, }",
       "enum E\n  2attr A (1attr path(E) @ # [ source ] E) @ # [ doc = r\" one\" ] # [ from ] "
       "A ( # [ source ] E )\n  1attr B {1attr y: path(u8) @ # [ x ] y : u8} @ # [ error ( "
       "transparent ) ] B { # [ x ] y : u8 }"},
  }, false);
}

// Groups without delimiters, as macro_rules passes `$t:ty`, `$vis:vis`,
// `$m:meta` and `$e:expr` fragments.
TEST(ParseDeriveInput, MacroFragments) {
  // A type fragment keeps a `group(...)` node around the type, while `$(3)` and `$(-1)` in
  // argument position become constants. The empty `$()` stands for a visibility that matched
  // nothing: it sets no `vis`, yet still belongs to the range of the field it precedes.
  check_decls({
      {"$(pub) struct S($(u8), Vec<$(T)>, $(pub) $(u16));",
       "struct S vis=pub\n  (group(path(u8)) @ \\( u8 \\); path(Vec<group(path(T))>) @ Vec < "
       "\\( T \\) >; group(path(u16)) @ \\( pub \\) \\( u16 \\))"},
      {"$() struct S { $() a: $(&'static str) }",
       "struct S\n  {a: group(ref'static(path(str))) @ \\( \\) a : \\( & 'static str \\)}"},
      {"#[$(error(\"x\"))] struct S<T: $(Clone + Send)>(Foo<$(3)>, Foo<$(-1)>) where $(T): "
       "$(Copy);",
       "struct S attrs=1\n  generics <>\n"
       "  type T | T | T : \\( Clone + Send \\) | T : \\( Clone + Send \\)\n"
       "  where \\( T \\) : \\( Copy \\)\n"
       "  (path(Foo<const \\( 3 \\)>) @ Foo < \\( 3 \\) >; path(Foo<const \\( - 1 \\)>) @ Foo < "
       "\\( - 1 \\) >)"},
      {"struct S<T: $(Clone +), U: $(Send + 'static)>;",
       "struct S\n  generics <>\n"
       "  type T | T | T : \\( Clone + \\) | T : \\( Clone + \\)\n"
       "  type U | U | U : \\( Send + 'static \\) | U : \\( Send + 'static \\)\n  unit"},
      {"$(#[x] pub struct S(u8);)", "struct S attrs=1 vis=pub\n  (path(u8) @ u8)"},
      {"struct S<$('a), 'b: $('a)> where $('a): 'b, T: $('b) { a: &$('a) str, b: Cow<$('a), "
       "str> }",
       "struct S\n  generics <>\n  lifetime a | \\( 'a \\) | \\( 'a \\) | \\( 'a \\)\n"
       "  lifetime b | 'b | 'b : \\( 'a \\) | 'b : \\( 'a \\)\n"
       "  where \\( 'a \\) : 'b , T : \\( 'b \\)\n"
       "  {a: ref'a(path(str)) @ a : & \\( 'a \\) str; b: path(Cow<'a,path(str)>) @ b : Cow < "
       "\\( 'a \\) , str >}"},
      {"enum E { A = $(1 + 2), B($(Box<dyn Error>)) }",
       "enum E\n  A unit @ A = \\( 1 + 2 \\)\n  B (group(path(Box<dyn>)) @ \\( Box < dyn Error "
       "> \\)) @ B ( \\( Box < dyn Error > \\) )"},
  }, true);
}

TEST(ParseDeriveInput, AttributeShapes) {
  struct Case {
    const char* source;
    const char* path;
    Attribute::Args args;
    const char* args_text;  // the argument group, or the tokens after `=`
    // Whether the path is exactly the one word `error`. A longer path, a leading `::`, the raw
    // form `r#error` and the longer word `errors` all count as different, while the style of the
    // arguments and the `!` of an inner attribute make no difference.
    bool single_error;
  };
  const Case cases[] = {
      {"#[error] struct S;", "error", Attribute::Args::None, "", true},
      {"#[error(\"x\", .0)] struct S;", "error", Attribute::Args::Delimited,
       "( \"x\" , . 0 )", true},
      {"#[error[x]] struct S;", "error", Attribute::Args::Delimited, "[ x ]", true},
      {"#[error{x}] struct S;", "error", Attribute::Args::Delimited, "{ x }", true},
      {"#[error = \"x\"] struct S;", "error", Attribute::Args::Eq, "\"x\"", true},
      {"#[error = a + b] struct S;", "error", Attribute::Args::Eq, "a + b", true},
      {"#[my::error(x)] struct S;", "my :: error", Attribute::Args::Delimited, "( x )", false},
      {"#[::error] struct S;", ":: error", Attribute::Args::None, "", false},
      {"#[errors] struct S;", "errors", Attribute::Args::None, "", false},
      {"#[r#error] struct S;", "r#error", Attribute::Args::None, "", false},
      {"#[unsafe(no_mangle)] struct S;", "unsafe", Attribute::Args::Delimited,
       "( no_mangle )", false},
      {"/// text\nstruct S;", "doc", Attribute::Args::Eq, "r\" text\"", false},
      {"#![error(x)] struct S;", "error", Attribute::Args::Delimited, "( x )", true},
      {"#[error()] struct S;", "error", Attribute::Args::Delimited, "( )", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    LexedSource lexed = test::lex_or_fail(c.source);
    const TokenBuffer& b = lexed.tokens;
    Result<Tree> r = parse_derive_input(b);
    ASSERT_TRUE(r.ok()) << r.error().message;
    // Exactly one record is required before element 0 is read. It also shows that a doc comment
    // gives a single attribute.
    ASSERT_EQ(r->attrs(r->decl).size(), 1u);
    const Attribute& a = r->attrs(r->decl)[0];
    EXPECT_EQ(text(b, a.path), c.path);
    EXPECT_EQ(a.args, c.args);
    EXPECT_EQ(a.range.begin, 0u);
    // The end is one past the `]` that pairs with the recorded bracket. Going through the bracket
    // works for `#[` and `#![` alike, where it sits at token 1 or token 2.
    EXPECT_EQ(a.range.end, b[a.bracket].partner + 1);
    EXPECT_EQ(a.is_single_ident(b, "error"), c.single_error);
    std::string args;
    // `args_at` has two meanings: the opening delimiter for delimited arguments, and the `=`
    // itself for a value. In `#[error = a + b]` the `=` is token 3, so the value runs from 4 up to
    // the `]` at 7. Without arguments the string stays empty.
    if (a.args == Attribute::Args::Delimited) args = text1(b, a.args_at);
    if (a.args == Attribute::Args::Eq) {
      EXPECT_TRUE(b.is_punct(a.args_at, '='));
      args = text(b, TokenRange{a.args_at + 1, b[a.bracket].partner});
    }
    EXPECT_EQ(args, c.args_text);
  }
  // Shapes mixed in one list keep their order and their own records.
  LexedSource lexed = test::lex_or_fail("#[a] #![b(x)] #[c = 1] #[d::e] #[f[y]] struct S;");
  Result<Tree> r = parse_derive_input(lexed.tokens);
  ASSERT_TRUE(r.ok()) << r.error().message;
  std::string paths;
  for (const Attribute& a : r->attrs(r->decl)) paths += text(lexed.tokens, a.path) + "|";
  EXPECT_EQ(paths, "a|b|c|d :: e|f|");
}

struct TypeCase {
  const char* source;
  const char* expected;
};

void check_types(const std::vector<TypeCase>& cases, bool fragments) {
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.source);
    LexedSource lexed = fragments ? test::lex_fragments(c.source) : test::lex_or_fail(c.source);
    const TokenBuffer& b = lexed.tokens;
    Cursor cur(b, TokenRange{0, b.size()}, kCallSite);
    // TypeRef keeps a pointer to this tree, so the tree has to outlive every use of `t` below.
    Tree tree;
    Result<TypeId> r = parse_type(cur, tree);
    ASSERT_TRUE(r.ok()) << r.error().message << " @ "
                        << test::underlined(c.source, lexed, r.error());
    // parse_type stops where the type ends and leaves the rest to its caller. Without this check,
    // a parser that read `Tr` and stopped before `+ Send` would count as a success.
    EXPECT_TRUE(cur.eof()) << "stopped before " << text1(b, cur.pos());
    const TypeRef t{&tree, *r};
    EXPECT_EQ(describe(b, t), c.expected);
    EXPECT_EQ(t.range().begin, 0u);
    EXPECT_EQ(t.range().end, b.size());
    check_type_ranges(b, t, TokenRange{0, b.size()});
    // The root comes last, and what no pass reads left no nodes behind.
    EXPECT_EQ(r->id + 1, tree.type_count());
    // Together with the root being last, this means that every node in the tree belongs to the
    // root's subtree. For a kind that keeps nothing beneath it, such as `fn(u8) -> !`, the root is
    // then the sole node, with id 0.
    EXPECT_EQ(t.node().first.id, 0u);
  }
}

// Both `Vec<u8>` and `Vec::<u8>` give the same tree. `continue_` merely begins with a reserved
// word and is a valid segment, while `a::continue` is refused in the table of malformed input. In
// `A<<T>::X>` the first two `<` open two different levels.
TEST(ParseType, Paths) {
  check_types({
      {"u8", "path(u8)"},
      {"Self", "path(Self)"},
      {"crate::a::B", "path(crate::a::B)"},
      {"super::B", "path(super::B)"},
      {"self::B", "path(self::B)"},
      {"::std::io::Error", "path(::std::io::Error)"},
      {"Vec<u8>", "path(Vec<path(u8)>)"},
      {"Vec::<u8>", "path(Vec<path(u8)>)"},
      {"Option<>", "path(Option<>)"},
      {"HashMap<K, V,>", "path(HashMap<path(K),path(V)>)"},
      {"Cow<'a, str>", "path(Cow<'a,path(str)>)"},
      {"Cow<'_, str>", "path(Cow<'_,path(str)>)"},
      {"Vec<Vec<Vec<u8>>>", "path(Vec<path(Vec<path(Vec<path(u8)>)>)>)"},
      {"Box<dyn Iterator<Item = u8>>", "path(Box<dyn>)"},
      {"a::B<C>::D<E>", "path(a::B<path(C)>::D<path(E)>)"},
      {"Tr<Item = u8, Item2: Clone + 'a, Gat<'a> = &'a u8, Gat2<T>: Copy>",
       "path(Tr<bind Item = u8,has Item2 : Clone + 'a,bind Gat < 'a > = & 'a u8,"
       "has Gat2 < T >: Copy>)"},
      {"Tr<Assoc = 3>", "path(Tr<bind Assoc = 3>)"},
      {"A<-1>", "path(A<const - 1>)"},
      {"A<<T>::X>", "path(A<path(<qself>X)>)"},
      {"A<{ N + 1 }, 3, -1, 'x', true, N>",
       "path(A<const { N + 1 },const 3,const - 1,const 'x',const true,path(N)>)"},
      {"Fn(u8, &str) -> bool", "path(Fn(..))"},
      {"Box<dyn Fn(u8) -> Vec<u8> + Send>", "path(Box<dyn>)"},
      {"std::ops::FnOnce()", "path(std::ops::FnOnce(..))"},
      {"<T as Iterator>::Item", "path(<qself>Iterator::Item)"},
      {"<T as ::a::Tr<U>>::X::Y", "path(<qself>::a::Tr<path(U)>::X::Y)"},
      {"<T>::X", "path(<qself>X)"},
      {"<<T as A>::B as C>::D", "path(<qself>C::D)"},
      {"Vec<<T as Tr>::X>", "path(Vec<path(<qself>Tr::X)>)"},
      {"r#type::r#fn", "path(r#type::r#fn)"},
      {"crate::gen::Rng<try::X>", "path(crate::gen::Rng<path(try::X)>)"},
      // Plain words, the parser's quick path, and where it hands over.
      {"std::io::Error", "path(std::io::Error)"},
      {"ParseIntError", "path(ParseIntError)"},
      {"continue_::abstract_", "path(continue_::abstract_)"},
      {"a::_::B", "path(a::_::B)"},
      {"a::Self::b", "path(a::Self::b)"},
      {"a::b::C<D>", "path(a::b::C<path(D)>)"},
      {"a::B::<C>", "path(a::B<path(C)>)"},
      {"a::F(u8)", "path(a::F(..))"},
      {"Vec<std::io::Error>", "path(Vec<path(std::io::Error)>)"},
      {"HashMap<a::K, V>", "path(HashMap<path(a::K),path(V)>)"},
  }, false);
}

// A `+` after a path or a parenthesised trait turns what was read so far into a trait object, so
// `Tr + Send` and `(Tr) + Send + 'a` are `dyn` while `&'a Tr` stays a path. Function pointers take
// `mut` before a parameter name, or as the name itself in `fn(mut: u8)`.
TEST(ParseType, OtherForms) {
  check_types({
      {"&str", "ref(path(str))"},
      {"&'a mut T", "ref'a(path(T))"},
      {"&&'static T", "ref(ref'static(path(T)))"},
      {"&mut &mut [u8]", "ref(ref(slice(path(u8))))"},
      {"*const u8", "ptr(path(u8))"},
      {"*mut *const ()", "ptr(ptr(tuple()))"},
      {"[u8]", "slice(path(u8))"},
      {"[u8; 4]", "array(path(u8))"},
      {"[[u8; N * 2]; { M }]", "array(array(path(u8)))"},
      {"()", "tuple()"},
      {"(u8,)", "tuple(path(u8))"},
      {"(u8, &str, (A, B))", "tuple(path(u8),ref(path(str)),tuple(path(A),path(B)))"},
      {"(u8)", "paren(path(u8))"},
      {"(dyn Error + Send)", "paren(dyn)"},
      {"(Tr) + Send + 'a", "dyn"},
      {"!", "never"},
      {"_", "infer"},
      {"fn()", "fn"},
      {"fn(u8) -> !", "fn"},
      {"unsafe extern \"C\" fn(*const u8, ...) -> i32", "fn"},
      {"extern fn(a: u8, _: u16)", "fn"},
      {"fn(a::B, c: d::E) -> f::G", "fn"},
      {"for<'a> fn(&'a u8) -> &'a u8", "fn"},
      {"for<'a> unsafe fn(#[attr] x: &'a u8)", "fn"},
      {"dyn Error", "dyn"},
      {"dyn Error + Send + Sync + 'static", "dyn"},
      {"dyn for<'a> Tr<'a> + ?Sized", "dyn"},
      {"dyn 'a + Tr", "dyn"},
      {"impl Iterator<Item = u8> + 'a", "impl"},
      {"impl Fn() -> u8 + use<'a, T>", "impl"},
      {"m!(a, b)", "macro"},
      {"a::m![x]", "macro"},
      {"a::b::m!(x)", "macro"},
      {"m! { x }", "macro"},
      {"Option<&'a mut dyn Error>", "path(Option<ref'a(dyn)>)"},
      {"Result<(), [fn(); 3]>", "path(Result<tuple(),array(fn)>)"},
      // Edition 2015: trait objects without `dyn`, patterns in fn pointers.
      {"Tr + Send", "dyn"},
      {"a::Tr + Send", "dyn"},
      {"Box<Fn(&mut Formatter, &Record) -> io::Result<()> + Sync + Send>",
       "path(Box<dyn>)"},
      {"Arc<Trait + 'static>", "path(Arc<dyn>)"},
      {"Peekable<Box<Stream<Item = i32, Error = u32> + Send>>",
       "path(Peekable<path(Box<dyn>)>)"},
      {"&'a mut (fmt::Write + 'a)", "ref'a(paren(dyn))"},
      {"&'a Tr", "ref'a(path(Tr))"},
      {"fn(mut x: u8, _: u16, y: u32) -> u8", "fn"},
      {"fn(mut: u8)", "fn"},
  }, false);
}

// Groups around a type and around a lifetime are treated differently. A type group keeps a node
// for each level, so `$($(u8))` is `group(group(path(u8)))`; a lifetime group is looked through at
// any depth tried here and leaves just `'a`.
TEST(ParseType, GroupsWithoutDelimiters) {
  check_types({
      {"$(u8)", "group(path(u8))"},
      {"$($(u8))", "group(group(path(u8)))"},
      {"&$(str)", "ref(group(path(str)))"},
      {"Vec<$(T)>", "path(Vec<group(path(T))>)"},
      {"[$(T); $(N)]", "array(group(path(T)))"},
      {"Box<dyn $(Error) + Send>", "path(Box<dyn>)"},
      // `$l:lifetime` fragments.
      {"&$('a) str", "ref'a(path(str))"},
      {"&$($('a)) mut str", "ref'a(path(str))"},
      {"Cow<$('a), str>", "path(Cow<'a,path(str)>)"},
      {"Box<dyn Error + $('a)>", "path(Box<dyn>)"},
      {"Box<$(Tr + 'a)>", "path(Box<group(dyn)>)"},
  }, true);
}

// Holds the exact message and the source text its span covers. Running out of input gives `<call
// site>` at the end of the whole source, but the closing delimiter at the end of a group.
struct ErrorCase {
  const char* source;
  const char* message;
  const char* underlined;
};

void check_errors(const std::vector<ErrorCase>& cases, bool fragments) {
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.source);
    LexedSource lexed = fragments ? test::lex_fragments(c.source) : test::lex_or_fail(c.source);
    Result<Tree> r = parse_derive_input(lexed.tokens);
    // The streamed description is evaluated just when the assertion fails, that is, when a tree
    // exists. On the expected path there is no tree to dereference.
    ASSERT_FALSE(r.ok()) << describe(lexed.tokens, *r);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(test::underlined(c.source, lexed, r.error()), c.underlined);
  }
}

// The wording depends on how the input ends. In `{ a: Vec<u8 }` the cursor reaches the end of the
// brace group, so the message starts with `unexpected end of input` and points at `}`. In `S<const
// N>` the `>` is an ordinary token, so the message is a plain `expected` at that token.
TEST(ParseDeriveInput, Malformed) {
  check_errors({
      {"", "unexpected end of input, expected `struct`, `enum` or `union`", "<call site>"},
      {"fn f() {}", "expected `struct`, `enum` or `union`", "fn"},
      {"pub(crate) trait T {}", "expected `struct`, `enum` or `union`", "trait"},
      {"union {}", "expected `struct`, `enum` or `union`", "union"},
      {"#[x] ", "unexpected end of input, expected `struct`, `enum` or `union`",
       "<call site>"},
      {"struct", "unexpected end of input, expected identifier", "<call site>"},
      {"struct 1;", "expected identifier", "1"},
      {"struct S", "unexpected end of input, expected `where`, `{`, `(` or `;`",
       "<call site>"},
      {"struct S<T> where T: X", "unexpected end of input, expected `{` or `;`",
       "<call site>"},
      {"struct S(u8)", "unexpected end of input, expected `;`", "<call site>"},
      {"struct S(u8) {}", "expected `;`", "{"},
      {"struct S {} x", "unexpected token", "x"},
      {"struct S; struct T;", "unexpected token", "struct"},
      {"struct S { a: u8 b: u8 }", "expected `,`", "b"},
      {"struct S { a u8 }", "expected `:`", "u8"},
      {"struct S { a::b: u8 }", "expected `:`", ":"},
      {"struct S { a: }", "unexpected end of input, expected type", "}"},
      {"struct S { a }", "unexpected end of input, expected `:`", "}"},
      {"struct S { 0: u8 }", "expected identifier", "0"},
      {"struct S { a: u8,, }", "expected identifier", ","},
      {"struct S(u8 u16);", "expected `,`", "u16"},
      {"struct S(,);", "expected type", ","},
      {"struct S { a: Vec<u8 }", "unexpected end of input, expected `,` or `>`", "}"},
      {"struct S { a: Vec<u8; 3> }", "expected `,` or `>`", ";"},
      {"struct S { a: [u8; ] }", "unexpected end of input, expected an expression", "]"},
      {"struct S { a: [u8, 3] }", "expected `;`", ","},
      {"struct S { a: *u8 }", "expected `mut` or `const` keyword in raw pointer type", "u8"},
      {"struct S { a: fn }", "unexpected end of input, expected `(`", "}"},
      {"struct S { a: extern \"C\" u8 }", "expected `fn`", "u8"},
      {"struct S { a: <T as Tr> }", "unexpected end of input, expected `::`", "}"},
      {"struct S { a: <T as Tr>::1 }", "expected identifier", "1"},
      {"struct S { a: a::, }", "expected identifier", ","},
      {"struct S { a: 1 }", "expected type", "1"},
      {"struct S { a: where }", "expected type", "where"},
      {"struct S { a: a::mod::B }", "expected identifier", "mod"},
      {"struct S { a: a::continue }", "expected identifier", "continue"},
      {"struct S { a: a:: }", "unexpected end of input, expected identifier", "}"},
      {"struct S { a: a::b: u8 }", "expected `,`", ":"},
      {"struct S { a: Vec<as> }", "expected type", "as"},
      {"struct S { a: (u8 u8) }", "expected `,`", "u8"},
      {"struct S<T>", "unexpected end of input, expected `where`, `{`, `(` or `;`",
       "<call site>"},
      {"struct S<T;", "expected `,` or `>`", ";"},
      {"struct S<1>;", "expected lifetime, identifier or `const`", "1"},
      {"struct S<const N>;", "expected `:`", ">"},
      {"struct S<const N: usize = >;", "expected a constant value", ">"},
      {"struct S<T = >;", "expected type", ">"},
      {"struct S<T> where T Clone {}", "expected `:`", "Clone"},
      {"struct S<T> where 'a {}", "expected `:`", "{"},
      {"enum E", "unexpected end of input, expected `{`", "<call site>"},
      {"enum E;", "expected `{`", ";"},
      {"enum E(u8);", "expected `{`", "("},
      {"union U(u8);", "expected `{`", "("},
      {"enum E { A B }", "expected `,`", "B"},
      {"enum E { A == 1 }", "expected `,`", "="},
      {"enum E { A => 1 }", "expected `,`", "="},
      {"enum E { A = }", "unexpected end of input, expected expression", "}"},
      {"enum E { A = , B }", "expected expression", ","},
      {"enum E { 1 }", "expected identifier", "1"},
      {"enum E { A(u8 u8) }", "expected `,`", "u8"},
      {"enum E { A { x: u8 } y }", "expected `,`", "y"},
      {"# struct S;", "expected `[`", "struct"},
      {"#(x) struct S;", "expected `[`", "("},
      {"#![x] #[y] #", "unexpected end of input, expected `[`", "<call site>"},
      {"#[] struct S;", "unexpected end of input, expected identifier", "]"},
      {"#[1] struct S;", "expected identifier", "1"},
      {"#[a b] struct S;", "expected `=`, `(`, `[` or `{` after the attribute path", "b"},
      {"#[a(x) y] struct S;", "expected `=`, `(`, `[` or `{` after the attribute path",
       "("},
      {"#[a::] struct S;", "unexpected end of input, expected identifier", "]"},
      {"struct S(#[x] #[] u8);", "unexpected end of input, expected identifier", "]"},
      {"struct S { a: Box<Tr + 1> }", "expected identifier", "1"},
      {"struct S { a: fn(mut mut x: u8) }", "expected type", "mut"},
  }, false);
  // An error at a macro group covers the source from its first inner token to its last. For
  // `$($('a) x)` that is `'a) x`, including the inner group's closing parenthesis. A group around
  // the whole item is looked through, but one followed by more tokens, as in `$(struct S;) struct
  // T;`, is not.
  check_errors({
      {"$(struct S;) struct T;", "expected `struct`, `enum` or `union`", "struct S;"},
      {"$(struct S)", "unexpected end of input, expected `where`, `{`, `(` or `;`",
       "<call site>"},
      {"struct S($(u8 u16));", "unexpected token", "u16"},
      {"$(pub struct) S;", "unexpected token", "struct"},
      {"struct S<$('a 'b)>;", "expected lifetime, identifier or `const`", "'a 'b"},
      {"struct S<$($('a) x)>;", "expected lifetime, identifier or `const`", "'a) x"},
      {"struct S<'b: $('a x)>;", "expected `,` or `>`", "'a x"},
  }, true);
}

// A cursor over the contents of the first group of `source`.
struct GroupCursor {
  // The order of these members matters: they are initialised in the order declared, `lexed` reads
  // `source`, and `cur` reads `lexed.tokens`.
  std::string source;
  LexedSource lexed;
  Cursor cur;
  // Lexes the member `source`, since `src` has already been moved from. Token 0 must open a group,
  // so each test text begins with a delimiter or a macro group; tokens after that group are out of
  // the cursor's reach.
  explicit GroupCursor(std::string src)
      : source(std::move(src)), lexed(test::lex_fragments(source)),
        cur(Cursor::contents(lexed.tokens, 0)) {}
  // Joins message and underlined text with ` @ `, so the tables can hold a result or an error in
  // one column.
  std::string at(const Error& e) const {
    return e.message + " @ " + test::underlined(source, lexed, e);
  }
};

TEST(Cursor, StringLiteral) {
  struct Case {
    const char* source;
    const char* result;  // the literal taken, or the error and its text
  };
  const Case cases[] = {
      {"(\"x\")", "\"x\""},
      {"(r\"x\")", "r\"x\""},
      {"(r#\"x\"#, 1)", "r#\"x\"#"},
      {"()", "unexpected end of input, expected string literal @ )"},
      {"(x)", "expected string literal @ x"},
      {"(r#transparent)", "expected string literal @ r#transparent"},
      {"(1)", "expected string literal @ 1"},
      {"(b\"x\")", "expected string literal @ b\"x\""},
      {"('x')", "expected string literal @ 'x'"},
      // A group is reported at its opening delimiter only.
      {"((\"x\"))", "expected string literal @ ("},
      {"([a, b])", "expected string literal @ ["},
      // `$m:literal` and `$m:expr` fragments are looked through.
      {"($(\"x\"), 1)", "\"x\""},
      {"($($(r\"x\")))", "r\"x\""},
      // Errors at a fragment land on its tokens.
      {"($(\"x\" \"y\"))", "expected string literal @ \"x\" \"y\""},
      {"($(1))", "expected string literal @ 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    GroupCursor g(c.source);
    // The result is the index of the literal token itself. For `($("x"), 1)` it lies inside the
    // macro group, so the text prints without group marks. What follows the literal is left
    // unread, and no end is required here.
    Result<uint32_t> r = g.cur.parse_string_literal();
    std::string got = r.ok() ? text1(g.lexed.tokens, *r) : g.at(r.error());
    EXPECT_EQ(got, c.result);
  }
}

// Values must fit in 32 bits: 4294967295 is accepted and 4294967296 is too large. Underscores are
// dropped and hexadecimal is read, so `1_000` is 1000 and `0x10` is 16. `1.5` and `1e3` are single
// number tokens, and are refused as a whole.
TEST(Cursor, TupleIndex) {
  struct Case {
    const char* source;
    const char* result;  // the value, or the error and its text
  };
  const Case cases[] = {
      {"(0)", "0"},
      {"(17)", "17"},
      {"(1_000)", "1000"},
      {"(4294967295)", "4294967295"},
      {"(0x10)", "16"},
      {"(4294967296)", "number too large to fit in target type @ 4294967296"},
      {"(99999999999999999999999)",
       "number too large to fit in target type @ 99999999999999999999999"},
      {"(0u8)", "expected unsuffixed integer @ 0u8"},
      {"(5usize)", "expected unsuffixed integer @ 5usize"},
      {"(1.5)", "expected unsuffixed integer @ 1.5"},
      {"(1e3)", "expected unsuffixed integer @ 1e3"},
      {"(\"1\")", "expected unsuffixed integer @ \"1\""},
      {"('1')", "expected unsuffixed integer @ '1'"},
      {"(x)", "expected integer literal @ x"},
      {"()", "unexpected end of input, expected integer literal @ )"},
      {"($(3))", "3"},
      {"($($(0x10)))", "16"},
      {"($(0u8))", "expected unsuffixed integer @ 0u8"},
      {"($(x))", "expected integer literal @ x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    GroupCursor g(c.source);
    // A start value that is not among the expected results, so a parse that reports success
    // without storing a number is noticed.
    uint32_t value = 12345;
    Result<uint32_t> r = g.cur.parse_tuple_index(&value);
    std::string got = r.ok() ? std::to_string(value) : g.at(r.error());
    EXPECT_EQ(got, c.result);
    if (r.ok()) {
      // Success must use up the index completely. For `($($(0x10)))` that includes the groups
      // around it, so the outer cursor ends behind them and not inside.
      EXPECT_TRUE(g.cur.eof());
    }
  }
}

TEST(Cursor, EndsAndPunctuation) {
  {
    GroupCursor g("(transparent, \"x\")");
    EXPECT_TRUE(g.cur.eat_ident("transparent"));
    // The identifier has been consumed, so expect_end reports the first token left, the comma, and
    // not the start of the group.
    Status s = g.cur.expect_end();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(g.at(s.error()), "unexpected token @ ,");
  }
  {
    GroupCursor g("(a [b] c)");
    g.cur.advance();
    Status s = g.cur.expect_end();
    ASSERT_FALSE(s.ok());
    // A leftover group is reported at its opening delimiter alone, not over its whole extent
    // `[b]`.
    EXPECT_EQ(g.at(s.error()), "unexpected token @ [");
  }
  {
    GroupCursor g("(a)");
    g.cur.advance();
    EXPECT_TRUE(g.cur.expect_end().ok());
    Status s = g.cur.expect_punct(',');
    ASSERT_FALSE(s.ok());
    // At the end of a group the errors point at the closing parenthesis, since there is no token
    // left to blame. The second expectation gives the same place, so a failed expect has not moved
    // the cursor.
    EXPECT_EQ(g.at(s.error()), "unexpected end of input, expected `,` @ )");
    Result<uint32_t> id = g.cur.parse_ident();
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(g.at(id.error()), "unexpected end of input, expected identifier @ )");
  }
  {
    // Multi-character punctuation must be joint throughout.
    GroupCursor g("(:: : : -> - > 'a)");
    Cursor& c = g.cur;
    // The first two colons are joint, so `::` matches; the second is followed by a space, so `:::`
    // does not. After `::` is eaten, two colons are still next, but apart, so `::` fails while the
    // single colons at positions 0 and 1 are found. Position 2 is the `-`.
    EXPECT_TRUE(c.peek_puncts("::"));
    EXPECT_FALSE(c.peek_puncts(":::"));
    EXPECT_TRUE(c.eat_puncts("::"));
    EXPECT_FALSE(c.peek_puncts("::"));
    EXPECT_TRUE(c.peek_punct(':') && c.peek_punct(':', 1) && !c.peek_punct(':', 2));
    c.advance();
    c.advance();
    EXPECT_TRUE(c.eat_puncts("->"));
    EXPECT_FALSE(c.peek_puncts("->"));
    // Two advances step over the separated `-` and `>`. The lifetime below needs two as well,
    // because its quote and its name are separate tokens.
    c.advance();
    c.advance();
    EXPECT_TRUE(c.peek_lifetime());
    c.advance();
    c.advance();
    EXPECT_TRUE(c.eof());
    EXPECT_FALSE(c.peek_lifetime());
  }
  {
    // Peeking counts whole token trees and stops at the group's end.
    GroupCursor g("(a (b c) [d] e) f");
    Cursor& c = g.cur;
    // Offsets count trees from the cursor: `a` is 0, `(b c)` is 1, `[d]` is 2 and `e` is 3. Offset
    // 4 lies past the group and gives kNone, although `f` follows in the buffer.
    EXPECT_TRUE(c.peek_ident("a", 0));
    EXPECT_TRUE(c.peek_group(Delim::Paren, 1));
    EXPECT_TRUE(c.peek_group(Delim::Bracket, 2));
    EXPECT_TRUE(c.peek_ident("e", 3));
    EXPECT_EQ(c.peek_index(4), kNone);
    EXPECT_FALSE(c.peek_ident(4));
    c.advance();
    // advance returns the index of the token it was standing on. For a group that is the opening
    // delimiter, which is just what Cursor::contents needs to enter it.
    uint32_t open = c.advance();
    EXPECT_EQ(g.lexed.tokens[open].kind, TokenKind::Open);
    Cursor inner = Cursor::contents(g.lexed.tokens, open);
    EXPECT_EQ(inner.end_span(), g.lexed.tokens[g.lexed.tokens[open].partner].span);
    EXPECT_TRUE(inner.eat_ident("b"));
    EXPECT_TRUE(inner.eat_ident("c"));
    EXPECT_TRUE(inner.eof());
    // Advancing at the end is allowed and returns kNone rather than running into the closing
    // delimiter.
    EXPECT_EQ(inner.advance(), kNone);
  }
}

TEST(StringLiteralValue, Values) {
  struct Case {
    // The text goes straight to string_literal_value without being lexed, so the table can hold
    // incomplete tokens such as `r#"x"`.
    const char* token;
    bool ok;
    const char* value;
  };
  const Case cases[] = {
      {R"("")", true, ""},
      {R"("plain text")", true, "plain text"},
      {R"("a\nb\rc\td")", true, "a\nb\rc\td"},
      {R"("\\ \' \" \x41\x7F")", true, "\\ ' \" A\x7F"},
      {R"("\u{41}\u{e9}\u{20AC}\u{1F600}\u{1_F600}")", true,
       "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
      {"\"line \\\n    continued\"", true, "line continued"},
      {"\"line \\\r\n\t  continued\"", true, "line continued"},
      {"\"caf\xC3\xA9\"", true, "caf\xC3\xA9"},
      {"\"a\nb\"", true, "a\nb"},
      {R"(r"raw \n")", true, "raw \\n"},
      {R"(r#"with "quotes""#)", true, "with \"quotes\""},
      {R"(r##"a "# b"##)", true, "a \"# b"},
      {R"(b"bytes")", false, ""},
      {R"(br"bytes")", false, ""},
      {R"(c"cstr")", false, ""},
      {R"("x"suffix)", false, ""},
      {R"(r"x"suffix)", false, ""},
      {R"(r#"x"#suffix)", false, ""},
      {R"(r#"x")", false, ""},
      {R"(r#"x"a)", false, ""},
      {R"('c')", false, ""},
      {"1", false, ""},
      {R"("\q")", false, ""},
      {R"("\x80")", false, ""},
      {R"("\x4")", false, ""},
      {R"("\u{}")", false, ""},
      {R"("\u{1234567}")", false, ""},
      {R"("\u{D800}")", false, ""},
      {R"("\u{110000}")", false, ""},
      {R"("\u41")", false, ""},
      {R"("\u{41")", false, ""},
      {R"("\")", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    // The start text must be replaced on success, which matters for `""`, where an untouched value
    // would otherwise pass for an empty one. After a refusal the value is not examined.
    Text v = "unchanged";
    EXPECT_EQ(string_literal_value(c.token, &v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(QuoteString, EscapesAndRoundTrips) {
  struct Case {
    // A std::string, not a C string, because one value contains a NUL. Its length is given
    // explicitly as 7; without it the text would end after `nul`.
    std::string value;
    const char* quoted;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"say \"hi\" \\ 'x'", R"("say \"hi\" \\ 'x'")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("nul\0end", 7), R"("nul\0end")"},
      {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      {"{} caf\xC3\xA9 \xF0\x9F\x98\x80", "\"{} caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      // Bidirectional controls U+202A..U+202E and U+2066..U+2069 stay
      // escaped; their neighbours U+2029, U+202F, U+2065 and U+206A and a
      // text cut inside a sequence do not.
      {"\xE2\x80\xAA\xE2\x80\xAE|\xE2\x81\xA6\xE2\x81\xA9",
       R"("\u{202a}\u{202e}|\u{2066}\u{2069}")"},
      {"a\xE2\x80\xAB{b}\xE2\x80\xAC" "c\xE2\x80\xAD" "d\xE2\x81\xA7\xE2\x81\xA8",
       R"("a\u{202b}{b}\u{202c}c\u{202d}d\u{2067}\u{2068}")"},
      {"\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "\"\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\""},
      {"x\xE2\x80", "\"x\xE2\x80\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    Text q = quote_string(c.value);
    EXPECT_EQ(q, c.quoted);
    Text back;
    // Decoding the quoted text must give the value back byte for byte. So quote_string may use
    // just those escapes that string_literal_value accepts, and bytes cut off inside a UTF-8
    // sequence have to pass through both unchanged.
    EXPECT_TRUE(string_literal_value(q, &back));
    EXPECT_EQ(back, c.value);
  }
}

// Nesting past the limit fails with a clear message, quickly, whatever form
// the nesting takes; nesting below it parses.
TEST(ParseLimits, DeepNesting) {
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    std::string source;
    bool ok;
  };
  // The table accepts 100 levels and refuses 200 and more, so it does not fix the exact limit. The
  // forms nest through arguments, references, pointers, brackets, qualified selfs, return types,
  // bounds and where clauses; one that did not count its depth would recurse up to 1000 levels.
  const Case cases[] = {
      {"struct S(" + repeat("Box<", 100) + "u8" + repeat(">", 100) + ");", true},
      {"struct S(" + repeat("Box<", 1000) + "u8" + repeat(">", 1000) + ");", false},
      {"struct S(" + repeat("&", 1000) + "u8);", false},
      {"struct S(" + repeat("*const ", 1000) + "u8);", false},
      {"struct S(" + repeat("[", 200) + "u8" + repeat("]", 200) + ");", false},
      {"struct S(" + repeat("(", 200) + "u8" + repeat(")", 200) + ");", false},
      {"struct S(" + repeat("<", 1000) + "T" + repeat(">::X", 1000) + ");", false},
      {"struct S(" + repeat("fn() -> ", 1000) + "u8);", false},
      {"struct S(" + repeat("dyn Tr<", 1000) + "u8" + repeat(">", 1000) + ");", false},
      {"struct S<T: " + repeat("Tr<", 1000) + "u8" + repeat(">", 1000) + ">;", false},
      {"struct S<T: " + repeat("(", 200) + "Tr" + repeat(")", 200) + ">;", false},
      {"struct S<T: " + repeat("for<T: ", 1000) + "Tr" + repeat("> Tr", 1000) + ">;", false},
      {"struct S<T> where " + repeat("Vec<", 1000) + "T" + repeat(">", 1000) + ": X;",
       false},
  };
  for (const Case& c : cases) {
    // The sources run to thousands of characters, so the trace shows the first 40, which include
    // the first repeats of the nested form.
    SCOPED_TRACE(c.source.substr(0, 40));
    LexedSource lexed = test::lex_or_fail(c.source);
    // An empty buffer would fail with the message for missing input instead of the one for depth,
    // so such a case is skipped.
    if (lexed.tokens.size() == 0) continue;
    auto t0 = std::chrono::steady_clock::now();
    Result<Tree> r = parse_derive_input(lexed.tokens);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - t0)
                  .count();
    // The clock covers the parse alone, not the lexing. A parser that tried two readings at each
    // level would double its work with every level and miss this bound long before 1000.
    EXPECT_LT(ms, 200);
    EXPECT_EQ(r.ok(), c.ok);
    if (!r.ok()) {
      // The same message is required for all the nesting forms, wherever in the declaration the
      // depth is reached.
      EXPECT_EQ(r.error().message, "type nested too deeply");
    }
  }
}

TEST(ParseLimits, ManyFieldsAndVariants) {
  std::string fields = "struct S {";
  std::string variants = "enum E {";
  for (int i = 0; i < 10000; ++i) {
    // Each field carries an attribute, a visibility and a type that closes with `>>`, and each
    // variant below a discriminant, so the size test passes through the costlier steps of the
    // parser and not just plain names.
    fields += " #[doc = \"x\"] pub f" + std::to_string(i) + ": Vec<Option<u8>>,";
    variants += " V" + std::to_string(i) + "(u8) = " + std::to_string(i) + ",";
  }
  fields += " }";
  variants += " }";
  for (const std::string* src : {&fields, &variants}) {
    LexedSource lexed = test::lex_or_fail(*src);
    auto t0 = std::chrono::steady_clock::now();
    Result<Tree> r = parse_derive_input(lexed.tokens);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - t0)
                  .count();
    ASSERT_TRUE(r.ok()) << r.error().message;
    // One check serves both sources: the struct has 10000 fields and no variants, the enum 10000
    // variants and no fields of its own, so the sum is 10000 either way.
    EXPECT_EQ(r->decl.fields.list.size() + r->variants().size(), 10000u);
    // The bound leaves a tenth of a millisecond per entry, so work that grows with the square of
    // the number of entries is likely to exceed it.
    EXPECT_LT(ms, 1000);
  }
}

}  // namespace
}  // namespace kestrix::syntax
