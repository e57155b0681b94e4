// Struct expansion: the Error implementation with its `source` and
// `provide` methods, the Display implementation and the From
// implementation of one validated struct.

#include "expand/expand.h"
#include "expand/helpers.h"
#include "generics.h"
#include "prop.h"
#include "span.h"

namespace kestrix {
namespace {

// The expression that `source` returns; inserts the source field's bound.
// Returns false when the struct has no source.
bool source_body(Builder& b, const TokenBuffer& buf, const ast::Struct& s,
                 const ast::Field* source, InferredBounds& bounds) {
  if (s.attrs.transparent) {
    if (s.fields.empty()) return false;
    const ast::Field& f = s.fields.front();
    if (f.contains_generic && f.ty)
      bounds.insert(type_tokens(buf, f.ty), rust_tokens("std::error::Error"));
    const SpanId ks = s.attrs.transparent->keyword_span;
    b.rust("std::error::Error::source(self.", ks);
    print_member(b, buf, f.member);
    b.rust(".as_dyn_error())", ks);
    return true;
  }
  if (source == nullptr) return false;
  if (source->contains_generic && source->ty) {
    Builder t(&buf);
    unoptional_type(t, buf, source->ty);
    bounds.insert(t.take(), rust_tokens("std::error::Error + 'static"));
  }
  const SpanId ss = source_span(buf, *source);
  b.rust("::core::option::Option::Some(");
  // The method is called on the field itself (through `*` after
  // `as_ref()?`), so that a field that is no error is reported by its own
  // type.
  const bool option = source->ty && type_is_option(buf, source->ty);
  if (option) {
    b.rust("(*self.", ss);
  } else {
    b.rust("self.", ss);
  }
  print_member(b, buf, source->member);
  if (option) {
    b.rust(".as_ref()?", member_span(buf, source->member));
    b.rust(")", ss);
  }
  b.rust(".as_dyn_error()", ss);
  b.rust(")");
  return true;
}

// Offers the struct's own backtrace field to the request. The argument
// stands at the field's type, where a field that is no backtrace is
// reported.
void offer_own_backtrace(Builder& b, const TokenBuffer& buf,
                         const ast::Field& bt) {
  const SpanId ts = unoptional_type_span(buf, bt.ty);
  if (bt.ty && type_is_option(buf, bt.ty)) {
    b.rust("if let ::core::option::Option::Some(backtrace) = &self.");
    print_member(b, buf, bt.member);
    b.rust("{ request.provide_ref::<std::backtrace::Backtrace>(");
    b.ident("backtrace", ts);
    b.rust("); }");
  } else {
    b.rust("request.provide_ref::<std::backtrace::Backtrace>(");
    b.rust("&self.", ts);
    print_member(b, buf, bt.member);
    b.rust(");");
  }
}

void provide_method(Builder& b, const TokenBuffer& buf,
                    const ast::Field* source, const ast::Field& bt) {
  b.rust("fn provide<'_request>(&'_request self, request: &mut "
         "std::error::Request<'_request>) {");
  if (source != nullptr) {
    b.rust("use kestrix::__private::KestrixProvide;");
    const SpanId ms = member_span(buf, source->member);
    if (source->ty && type_is_option(buf, source->ty)) {
      b.rust("if let ::core::option::Option::Some(source) = &self.", ms);
      print_member(b, buf, source->member);
      b.rust("{ source.kestrix_provide(", ms);
      b.ident("request");
      b.rust("); }", ms);
    } else {
      b.rust("self.", ms);
      print_member(b, buf, source->member);
      b.rust(".kestrix_provide(", ms);
      b.ident("request");
      b.rust(");", ms);
    }
    if (!ast::same_member(buf, source->member, bt.member))
      offer_own_backtrace(b, buf, bt);
  } else {
    offer_own_backtrace(b, buf, bt);
  }
  b.rust("}");
}

// The statements of `fmt`; fills `implied`. Returns false when the struct
// gets no Display implementation.
bool display_body(Builder& b, const TokenBuffer& buf, const ast::Struct& s,
                  FieldBounds& implied) {
  if (s.attrs.transparent) {
    if (s.fields.empty()) return false;
    implied.insert(FieldBound{0, Trait::Display});
    b.rust("::core::fmt::Display::fmt(&self.");
    print_member(b, buf, s.fields.front().member);
    b.rust(", __formatter)");
    return true;
  }
  if (!s.attrs.display) return false;
  const Display& d = *s.attrs.display;
  implied = d.field_bounds;
  use_as_display(b, d.uses_as_display);
  b.rust("#[allow(unused_variables, deprecated)] let Self");
  fields_pat(b, buf, s.fields);
  b.rust("= self;");
  print_display(b, d);
  return true;
}

}  // namespace

Own<Output> impl_struct(const TokenBuffer& buf, ast::Struct input,
                        HostCaps host) {
  const ast::Struct& s = input;
  const syntax::Generics no_generics;
  const syntax::Generics& g =
      s.generics != nullptr ? *s.generics : no_generics;
  InferredBounds error_bounds;
  // The implementations name the type and read its fields; where either is
  // deprecated, they allow the lint.
  const bool deprecated = type_deprecated(buf, s.declaration) ||
                          any_deprecated(buf, s.declaration, s.fields);

  const ast::Field* source = source_field(buf, s.fields);
  Builder src(&buf);
  const bool has_source_body = source_body(src, buf, s, source, error_bounds);

  Builder methods(&buf);
  if (has_source_body) {
    methods.rust("fn source(&self) -> ::core::option::Option<&(dyn "
                 "std::error::Error + 'static)> { "
                 "use kestrix::__private::AsDynError;");
    methods.append(src);
    methods.rust("}");
  }
  const ast::Field* bt = backtrace_field(buf, s.fields);
  if (host.provide && bt != nullptr) provide_method(methods, buf, source, *bt);

  Builder display(&buf);
  FieldBounds implied;
  Builder body(&buf);
  if (display_body(body, buf, s, implied)) {
    InferredBounds display_bounds;
    insert_display_bounds(display_bounds, buf, implied, s.fields);
    display_impl_header(display, buf, deprecated, s.ident, g, display_bounds);
    display.rust("{ #[allow(clippy::used_underscore_binding)] fn fmt(&self, "
                 "__formatter: &mut ::core::fmt::Formatter) -> "
                 "::core::fmt::Result {");
    display.append(body);
    display.rust("} }");
  }

  Builder from(&buf);
  if (const ast::Field* f = from_field(s.fields))
    from_impl(from, buf, g, s.ident, deprecated, kNone, *f,
              distinct_backtrace_field(buf, s.fields));

  Builder out(&buf);
  error_impl(out, buf, s.declaration, deprecated, s.ident, g, error_bounds,
             methods);
  out.append(display);
  out.append(from);
  return out.finish();
}

}  // namespace kestrix
