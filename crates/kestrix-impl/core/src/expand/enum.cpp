// Enum expansion: the Error implementation with one `source` arm and one
// `provide` arm per variant, the Display implementation with one arm per
// variant, and one From implementation per variant with a from field.

#include "expand/expand.h"
#include "expand/helpers.h"
#include "generics.h"
#include "prop.h"
#include "span.h"

namespace kestrix {
namespace {

// `Enum::Variant`
void variant_path(Builder& b, const ast::Enum& e, const ast::Variant& v) {
  b.copy_tree(e.ident);
  b.rust("::");
  b.copy_tree(v.ident);
}

// Writes one arm of the generated `source` method and adds to `bounds` what its call needs from
// generic field types. Three shapes come out: a transparent variant forwards to its field's own
// `source`, a variant with no source field returns None, and the rest return the field as a trait
// object.
void source_arm(Builder& b, const TokenBuffer& buf, const ast::Enum& e,
                const ast::Variant& v, InferredBounds& bounds) {
  variant_path(b, e, v);
  if (v.attrs.transparent && !v.fields.empty()) {
    const ast::Field& f = v.fields.front();
    // A bound is needed only when the field's type mentions a generic parameter; a concrete type
    // is checked by the Rust compiler at the call itself.
    if (f.contains_generic && f.ty)
      bounds.insert(type_tokens(buf, f.ty), rust_tokens("std::error::Error"));
    b.open(Delim::Brace);
    // Member keys inside braces suit both kinds of variant: a tuple variant gives `E::V {0:
    // transparent} =>`. With no `..`, the pattern compiles only if this is the variant's one
    // field.
    print_member(b, buf, f.member);
    b.rust(": transparent");
    b.close();
    b.rust("=>");
    b.rust("std::error::Error::source((*transparent).as_dyn_error())",
           v.attrs.transparent->keyword_span);
    b.punct(',');
    return;
  }
  const ast::Field* source = source_field(buf, v.fields);
  if (source == nullptr) {
    // `{..}` matches unit, tuple and named variants alike, so the arm needs no knowledge of the
    // variant's form.
    b.rust("{..} => ::core::option::Option::None,");
    return;
  }
  if (source->contains_generic && source->ty) {
    Builder t(&buf);
    // The bound goes on the type inside an Option, since that is what gets returned: a field of
    // type `Option<E>` yields `E: std::error::Error + 'static`.
    unoptional_type(t, buf, source->ty);
    bounds.insert(t.take(), rust_tokens("std::error::Error + 'static"));
  }
  b.open(Delim::Brace);
  print_member(b, buf, source->member);
  b.rust(": source, ..");
  b.close();
  // The method is called on the field itself, not on the binding (a
  // reference to it), so that a field that is no error is reported by its
  // own type.
  b.rust("=> ::core::option::Option::Some((*source");
  // For an optional source, `?` leaves the generated method early with None when the field is
  // empty; otherwise the borrowed inner value goes on to `as_dyn_error`.
  if (source->ty && type_is_option(buf, source->ty))
    b.rust(".as_ref()?", member_span(buf, source->member));
  b.rust(")");
  b.rust(".as_dyn_error()", source_span(buf, *source));
  b.rust("),");
}

// The source's provide call, at `span` except for the binding `source` and
// the request.
void source_provide(Builder& b, const TokenBuffer& buf,
                    const ast::Field& source, SpanId span) {
  // An optional source is unwrapped by `if let`, which rebinds `source` to the inner value, so an
  // empty field provides nothing and the arm goes on.
  if (source.ty && type_is_option(buf, source.ty)) {
    b.rust("if let ::core::option::Option::Some(source) =", span);
    b.ident("source");
    b.rust("{ source.kestrix_provide(", span);
    b.ident("request");
    b.rust("); }", span);
  } else {
    b.ident("source");
    b.rust(".kestrix_provide(", span);
    b.ident("request");
    b.rust(");", span);
  }
}

// Offers the variant's backtrace; the argument stands at the field's type,
// where a field that is no backtrace is reported.
void self_provide(Builder& b, const TokenBuffer& buf, const ast::Field& bt) {
  const bool option = bt.ty && type_is_option(buf, bt.ty);
  if (option)
    b.rust("if let ::core::option::Option::Some(backtrace) = backtrace {");
  // `provide_ref` takes a reference, and `backtrace` already is one because the arms match on
  // `self`; the `if let` for an optional field keeps it so.
  b.rust("request.provide_ref::<std::backtrace::Backtrace>(");
  b.ident("backtrace", unoptional_type_span(buf, bt.ty));
  b.rust(");");
  if (option) b.rust("}");
}

// Writes one arm of the generated `provide` method. The order of the tests matters: a backtrace
// without the attribute is paired with the source first, and only then is an attributed backtrace
// compared with the source field.
void provide_arm(Builder& b, const TokenBuffer& buf, const ast::Enum& e,
                 const ast::Variant& v) {
  variant_path(b, e, v);
  const ast::Field* bt = backtrace_field(buf, v.fields);
  const ast::Field* source = source_field(buf, v.fields);
  if (bt == nullptr) {
    // Every variant still needs an arm, or the generated match would not be exhaustive; this one
    // offers nothing.
    b.rust("{..} => {}");
    return;
  }
  if (source != nullptr && bt->attrs.backtrace == nullptr) {
    // A backtrace by its type: ask the source first, then offer ours.
    b.open(Delim::Brace);
    print_member(b, buf, bt->member);
    b.rust(": backtrace,");
    print_member(b, buf, source->member);
    b.rust(": source, ..");
    b.close();
    // The trait is imported inside the arm's block, so only arms that call `kestrix_provide` carry
    // the import.
    b.rust("=> { use kestrix::__private::KestrixProvide;");
    source_provide(b, buf, *source, member_span(buf, source->member));
    self_provide(b, buf, *bt);
    b.rust("}");
    return;
  }
  if (source != nullptr && ast::same_member(buf, bt->member, source->member)) {
    // The source is the backtrace: it provides its own.
    b.open(Delim::Brace);
    print_member(b, buf, bt->member);
    b.rust(": source, ..");
    b.close();
    b.rust("=> { use kestrix::__private::KestrixProvide;");
    source_provide(b, buf, *source, member_span(buf, bt->member));
    b.rust("}");
    return;
  }
  // Reached when there is no source, or when an attributed backtrace is a different field from the
  // source. The source is not consulted here.
  b.open(Delim::Brace);
  print_member(b, buf, bt->member);
  b.rust(": backtrace, ..");
  b.close();
  b.rust("=> {");
  self_provide(b, buf, *bt);
  b.rust("}");
}

// Writes one arm of the generated `fmt`. All the variant's fields are bound by `fields_pat`, under
// their own names or as `_0`, `_1` and so on, and bounds for generic fields collect in `bounds`.
void display_arm(Builder& b, const TokenBuffer& buf, const ast::Enum& e,
                 const ast::Variant& v, InferredBounds& bounds) {
  variant_path(b, e, v);
  fields_pat(b, buf, v.fields);
  b.rust("=>");
  if (v.attrs.display) {
    insert_display_bounds(bounds, buf, v.attrs.display->field_bounds, v.fields);
    print_display(b, *v.attrs.display);
  } else if (!v.fields.empty()) {
    // Transparent: format through the one field's binding.
    FieldBounds implied;
    // Index 0 is the transparent field, so a generic field of type `T` adds the bound `T: Display`
    // through the same path as a written format.
    implied.insert(FieldBound{0, Trait::Display});
    insert_display_bounds(bounds, buf, implied, v.fields);
    const ast::Member& m = v.fields.front().member;
    b.rust("::core::fmt::Display::fmt(");
    if (m.named)
      print_member(b, buf, m);
    else
      b.ident("_" + decimal(m.index), member_span(buf, m));
    b.rust(", __formatter)");
  } else {
    // Validation never lets such a variant reach a Display implementation.
    b.rust("::core::fmt::Result::Ok(())");
  }
  b.punct(',');
}

void display_impl(Builder& b, const TokenBuffer& buf, const ast::Enum& e,
                  const syntax::Generics& g) {
  InferredBounds bounds;
  bool as_display = false;
  for (const ast::Variant& v : e.variants)
    if (v.attrs.display && v.attrs.display->uses_as_display) as_display = true;
  Builder arms(&buf);
  // The arms are built into their own buffer before the header is written, because building them
  // fills `bounds`, and the header's where clause is made from that set.
  for (const ast::Variant& v : e.variants) display_arm(arms, buf, e, v, bounds);

  display_impl_header(b, buf, type_deprecated(buf, e.declaration), e.ident, g, bounds);
  b.rust("{ fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> "
         "::core::fmt::Result {");
  use_as_display(b, as_display);
  b.rust("#[allow(unused_variables, deprecated, "
         "clippy::used_underscore_binding)] match");
  // An enum with no variants has no arms. Rust accepts an empty match on the enum value itself,
  // but not on a reference to it, hence `match *self {}`.
  if (e.variants.empty()) b.punct('*');
  b.rust("self {");
  b.append(arms);
  b.rust("} } }");
}

}  // namespace

// Assembles the output in the order Error, Display, From. The method bodies come first, since the
// source arms fill `error_bounds`, which the Error header then prints.
Own<Output> impl_enum(const TokenBuffer& buf, ast::Enum input, HostCaps host) {
  const ast::Enum& e = input;
  const syntax::Generics no_generics;
  const syntax::Generics& g =
      e.generics != nullptr ? *e.generics : no_generics;
  InferredBounds error_bounds;

  Builder methods(&buf);
  // Without a source in some variant the method is left out, and the trait's default, which
  // returns None, applies.
  if (has_source(buf, e)) {
    // The import of `AsDynError` puts `as_dyn_error` in scope for every arm that follows.
    methods.rust("fn source(&self) -> ::core::option::Option<&(dyn "
                 "std::error::Error + 'static)> { "
                 "use kestrix::__private::AsDynError; "
                 "#[allow(deprecated)] match self {");
    for (const ast::Variant& v : e.variants)
      source_arm(methods, buf, e, v, error_bounds);
    methods.rust("} }");
  }
  // `std::error::Request` is an unstable Rust interface, so the method is written only when the
  // host reports support for it.
  if (host.provide && has_backtrace(buf, e)) {
    methods.rust("fn provide<'_request>(&'_request self, request: &mut "
                 "std::error::Request<'_request>) { "
                 "#[allow(deprecated)] match self {");
    for (const ast::Variant& v : e.variants) provide_arm(methods, buf, e, v);
    methods.rust("} }");
  }

  Builder display(&buf);
  if (has_display(e)) display_impl(display, buf, e, g);

  Builder from(&buf);
  for (const ast::Variant& v : e.variants) {
    // Variants without a from field add nothing; each of the others gets its own implementation,
    // and the backtrace pointer passed along may be null.
    if (const ast::Field* f = from_field(v.fields))
      from_impl(from, buf, g, e.ident,
                type_deprecated(buf, e.declaration), v.ident, *f,
                distinct_backtrace_field(buf, v.fields));
  }

  Builder out(&buf);
  error_impl(out, buf, e.declaration, type_deprecated(buf, e.declaration),
             e.ident, g, error_bounds,
             methods);
  out.append(display);
  out.append(from);
  return out.finish();
}

}  // namespace kestrix
