// Token builders shared by struct and enum expansion.
#include "expand/helpers.h"


#include "span.h"

namespace kestrix {
namespace {

using syntax::GenericParam;

// Appends `ranges` separated by call-site commas, between `<` and `>`;
// nothing at all when there are none.
template <typename RangeOf>
void print_params(Builder& b, const syntax::Generics& g, RangeOf range_of) {
  // Returning here keeps a type without parameters free of an empty `<>`.
  if (g.params.empty()) return;
  b.punct('<');
  bool first = true;
  // Lifetimes first, then type and const parameters, each group in
  // declaration order.
  for (int pass = 0; pass < 2; ++pass) {
    // Two passes over the same list do the grouping: `T, 'a, const N: usize` comes out as `'a, T,
    // const N: usize`. `first` lives outside both loops, so the comma between the groups is
    // written too.
    for (const GenericParam& p : g.params) {
      bool lifetime = p.kind == GenericParam::Kind::Lifetime;
      if (lifetime != (pass == 0)) continue;
      if (!first) b.punct(',');
      first = false;
      b.copy(range_of(p));
    }
  }
  b.punct('>');
}

}  // namespace

void print_impl_generics(Builder& b, const TokenBuffer&,
                         const syntax::Generics& g) {
  // Parameters after `impl` keep their bounds but not their defaults, which Rust rejects in that
  // place.
  print_params(b, g, [](const GenericParam& p) { return p.no_default; });
}

void print_type_generics(Builder& b, const TokenBuffer&,
                         const syntax::Generics& g) {
  // After the type's name only the bare names may stand: `T: Clone` in the declaration becomes `T`
  // here.
  print_params(b, g, [](const GenericParam& p) { return p.name; });
}

void print_where_clause(Builder& b, const TokenBuffer&,
                        const syntax::Generics& g) {
  const syntax::WhereClause& wc = g.where_clause;
  // Without predicates even a written `where` is dropped. With predicates but no keyword token,
  // one is supplied.
  if (!wc.has_predicates()) return;
  if (wc.where_kw != kNone)
    b.copy_tree(wc.where_kw);
  else
    b.ident("where");
  b.copy(wc.predicates);
}

// A named member copies its identifier from the source; a tuple member is written as its index,
// which Rust accepts as a key in brace patterns and initializers.
void print_member(Builder& b, const TokenBuffer&, const ast::Member& m) {
  if (m.named)
    b.copy_tree(m.ident);
  else
    b.integer(m.index, m.span);
}

void fields_pat(Builder& b, const TokenBuffer& buf,
                const Vec<ast::Field>& fields) {
  // `{}` matches a variant with no fields whichever way it was declared.
  if (fields.empty()) {
    b.open(Delim::Brace);
    b.close();
    return;
  }
  // Rust fields are either all named or all positional, so the first one decides for the list. Two
  // positional fields give `(_0, _1)`.
  const bool named = fields.front().member.named;
  b.open(named ? Delim::Brace : Delim::Paren);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) b.punct(',');
    const ast::Member& m = fields[i].member;
    if (named)
      print_member(b, buf, m);
    else
      b.ident("_" + decimal(m.index), member_span(buf, m));
  }
  b.close();
}

void use_as_display(Builder& b, bool flag) {
  // `as _` brings the trait's methods into scope without adding a name that could clash with the
  // user's.
  if (flag) b.rust("use kestrix::__private::AsDisplay as _;");
}

// `automatically_derived` marks the implementation as derive output, as the
// built-in derives do: lints about the user's declaration (a deprecated
// type, a lifetime named once) then leave the copies of it alone.
void impl_prefix(Builder& b, bool deprecated) {
  b.rust("#[automatically_derived]");
  if (deprecated) {
    b.rust("#[allow(unused_qualifications, deprecated)] impl");
  } else {
    b.rust("#[allow(unused_qualifications)] impl");
  }
}

// Where an error about a type is best shown: the last segment's name of a
// path type, else the type's first token; the call site without a type.
static SpanId type_span(const TokenBuffer& buf, syntax::TypeRef ty) {
  if (!ty || ty.range().empty()) return kCallSite;
  if (ty.kind() == syntax::TypeKind::Path && !ty.segments().empty() &&
      ty.segments().back().ident.valid())
    return buf[ty.segments().back().ident].span;
  return buf[ty.range().begin].span;
}

// A null `ty` is allowed and ends at the call site; a type that is no Option is reported at its
// own span.
SpanId unoptional_type_span(const TokenBuffer& buf, syntax::TypeRef ty) {
  const syntax::TypeRef inner =
      ty ? type_parameter_of_option(buf, ty) : syntax::TypeRef{};
  return type_span(buf, inner ? inner : ty);
}

bool is_deprecated(const TokenBuffer& buf,
                   syntax::View<syntax::Attribute> attrs) {
  for (const syntax::Attribute& a : attrs)
    if (a.is_single_ident(buf, "deprecated")) return true;
  return false;
}

bool type_deprecated(const TokenBuffer& buf, const syntax::Tree* decl) {
  return decl != nullptr && is_deprecated(buf, decl->attrs(decl->decl));
}

// Looks at the attributes of the fields, not of the type; `type_deprecated` covers the latter.
bool any_deprecated(const TokenBuffer& buf, const syntax::Tree* decl,
                    const Vec<ast::Field>& fields) {
  if (decl == nullptr) return false;
  for (const ast::Field& f : fields)
    if (f.declaration != nullptr && is_deprecated(buf, decl->attrs(*f.declaration)))
      return true;
  return false;
}

// Writes the braced body that builds the value from the parameter `source`. For a from field `0`
// and a backtrace field `1` of type `Option<Backtrace>` it gives `{0: source, 1:
// Some(From::from(Backtrace::capture())),}`, with full paths. `backtrace` is null when there is
// none to fill.
void from_initializer(Builder& b, const TokenBuffer& buf,
                      const ast::Field& from, const ast::Field* backtrace) {
  b.open(Delim::Brace);
  print_member(b, buf, from.member);
  b.punct(':');
  if (from.ty && type_is_option(buf, from.ty))
    b.rust("::core::option::Option::Some(source)");
  else
    b.ident("source");
  b.punct(',');
  if (backtrace != nullptr) {
    print_member(b, buf, backtrace->member);
    b.punct(':');
    // The conversion stands at the field's type (at the `T` of an
    // `Option<T>`), where a type that cannot hold a backtrace is reported.
    const bool option =
        backtrace->ty && type_is_option(buf, backtrace->ty);
    if (option) b.rust("::core::option::Option::Some(");
    // Going through `From` lets the field hold either a plain `Backtrace` or a type that converts
    // from it, such as `Box` or `Arc`.
    b.rust("::core::convert::From::from(");
    b.rust("std::backtrace::Backtrace::capture()",
           unoptional_type_span(buf, backtrace->ty));
    b.rust(")");
    if (option) b.rust(")");
    b.punct(',');
  }
  b.close();
}

// Decides by spelling alone and returns a null type for a mismatch. Only the last path segment
// counts, so `Option<T>` and `std::option::Option<T>` both give `T`, while a type alias for an
// Option is not recognised. Exactly one angle argument is required, and it must be a type.
syntax::TypeRef type_parameter_of_option(const TokenBuffer& buf,
                                         syntax::TypeRef written) {
  const syntax::TypeRef ty = written.unwrap_group();
  if (ty.kind() != syntax::TypeKind::Path || ty.segments().empty()) return {};
  const syntax::PathSegment& last = ty.segments().back();
  if (!buf.is_ident(last.ident, "Option")) return {};
  if (last.args != syntax::PathSegment::Args::Angle || last.angle.size() != 1)
    return {};
  const syntax::GenericArg& arg = ty.args(last).front();
  if (arg.kind != syntax::GenericArg::Kind::Type || !arg.type.valid()) return {};
  return ty.at(arg.type);
}

bool type_is_option(const TokenBuffer& buf, syntax::TypeRef ty) {
  return static_cast<bool>(type_parameter_of_option(buf, ty));
}

// Copies `T` for `Option<T>` and the whole type otherwise. The type must not be null; callers test
// that first.
void unoptional_type(Builder& b, const TokenBuffer& buf, syntax::TypeRef ty) {
  const syntax::TypeRef inner = type_parameter_of_option(buf, ty);
  b.copy((inner ? inner : ty).unwrap_group().range());
}

// "std::error::" at the visibility or the keyword, "Error" at the name, so
// that diagnostics about the trait point at the declaration head.
void spanned_error_trait(Builder& b, const TokenBuffer& buf,
                         const syntax::DeriveInput& d) {
  auto span_of = [&buf](uint32_t i) {
    // An index beyond the buffer falls back to the call site instead of reading past the end.
    return i < buf.size() ? buf[i].span : kCallSite;
  };
  SpanId first = d.vis.valid() ? span_of(d.vis) : span_of(d.keyword);
  b.rust("std::error::", first);
  b.ident("Error", span_of(d.ident));
}

TokenBuffer rust_tokens(const Template& text) {
  Builder b;
  b.rust(text);
  return b.take();
}

TokenBuffer type_tokens(const TokenBuffer& buf, syntax::TypeRef ty) {
  Builder b(&buf);
  b.copy(ty.unwrap_group().range());
  return b.take();
}

TokenBuffer trait_tokens(Trait t) {
  Builder b;
  print_trait(b, t);
  return b.take();
}

// The Error trait has Debug and Display as supertraits, and on a generic type those
// implementations may hold only for some arguments. Bounding `Self` carries that condition over;
// types without type parameters need no such clause.
void insert_self_bounds(InferredBounds& bounds, const syntax::Generics& g) {
  if (!g.has_type_param()) return;
  TokenBuffer self = rust_tokens("Self");
  bounds.insert(self, trait_tokens(Trait::Debug));
  bounds.insert(self, trait_tokens(Trait::Display));
}

// Turns pairs of field index and trait into where-clause bounds. A field of type `Vec<T>`
// formatted with Debug gives `Vec<T>: Debug`. Indexes past the field list and fields without
// generics are skipped.
void insert_display_bounds(InferredBounds& bounds, const TokenBuffer& buf,
                           const FieldBounds& implied,
                           const Vec<ast::Field>& fields) {
  for (const FieldBound& fb : implied.items()) {
    if (fb.first >= fields.size()) continue;
    const ast::Field& f = fields[fb.first];
    if (!f.contains_generic || !f.ty) continue;
    bounds.insert(type_tokens(buf, f.ty), trait_tokens(fb.second));
  }
}

// `bounds` must be complete before this call, as the where clause is written here. The caller adds
// the braces and the body.
void display_impl_header(Builder& b, const TokenBuffer& buf, bool deprecated,
                         uint32_t type_ident, const syntax::Generics& g,
                         const InferredBounds& bounds) {
  impl_prefix(b, deprecated);
  print_impl_generics(b, buf, g);
  b.rust("::core::fmt::Display for");
  b.copy_tree(type_ident);
  print_type_generics(b, buf, g);
  b.append(bounds.augment_where_clause(buf, g));
}

void error_impl(Builder& b, const TokenBuffer& buf,
                const syntax::Tree* decl, bool deprecated,
                uint32_t type_ident,
                const syntax::Generics& g, InferredBounds& bounds,
                const Builder& methods) {
  // The bounds on `Self` must go in before the where clause is produced below, so this call
  // changes the caller's set.
  insert_self_bounds(bounds, g);
  impl_prefix(b, deprecated);
  print_impl_generics(b, buf, g);
  if (decl != nullptr) spanned_error_trait(b, buf, decl->decl);
  b.rust("for");
  b.copy_tree(type_ident);
  print_type_generics(b, buf, g);
  b.append(bounds.augment_where_clause(buf, g));
  b.rust("{");
  b.append(methods);
  b.rust("}");
}

// Writes one From implementation, for a variant or, when `variant_ident` is `kNone`, for the type
// itself. Only the user's own where clause is printed, with no inferred bounds, because a
// conversion calls no methods on the generic fields.
void from_impl(Builder& b, const TokenBuffer& buf, const syntax::Generics& g,
               uint32_t type_ident, bool deprecated, uint32_t variant_ident,
               const ast::Field& from, const ast::Field* backtrace) {
  Builder ft(&buf);
  // The parameter type loses its Option, and `from_initializer` puts the value back into `Some`: a
  // field of type `Option<E>` gives `From<E>`. The tokens are kept in `ft` because they appear
  // twice, in the header and in the signature.
  if (from.ty) unoptional_type(ft, buf, from.ty);

  impl_prefix(b, deprecated);
  print_impl_generics(b, buf, g);
  b.rust("::core::convert::From<");
  b.append(ft);
  b.rust("> for");
  b.copy_tree(type_ident);
  print_type_generics(b, buf, g);
  print_where_clause(b, buf, g);
  b.rust("{ #[allow(deprecated)] fn from(source:");
  b.append(ft);
  b.rust(") -> Self {");
  b.copy_tree(type_ident);
  if (variant_ident != kNone) {
    b.rust("::");
    b.copy_tree(variant_ident);
  }
  from_initializer(b, buf, from, backtrace);
  b.rust("} }");
}

}  // namespace kestrix
