// Building the input model from the parsed declaration.
#include "ast.h"

#include "fmt.h"
#include "generics.h"
#include "messages.h"

namespace kestrix::ast {
namespace {

Result<Field> field_from_syn(const TokenBuffer& buf, const syntax::Tree& tree,
                             uint32_t position, const syntax::Field& f,
                             const ParamsInScope& scope, SpanId fallback) {
  Result<Attrs> attrs = get(buf, tree.attrs(f));
  if (!attrs) return attrs.take_error();
  Field field;
  field.declaration = &f;
  field.attrs = kestrix::move(*attrs);
  if (f.ident.valid()) {
    field.member.named = true;
    field.member.ident = f.ident;
    field.member.span = buf[f.ident].span;
  } else {
    field.member.index = position;
    field.member.span = fallback;
  }
  field.ty = syntax::TypeRef{&tree, f.ty};
  field.contains_generic = scope.intersects(field.ty);
  return field;
}

Result<Vec<Field>> multiple_from_syn(const TokenBuffer& buf,
                                             const syntax::Tree& tree,
                                             const syntax::Fields& fields,
                                             const ParamsInScope& scope,
                                             SpanId fallback) {
  Vec<Field> out;
  out.reserve(fields.list.size());
  uint32_t position = 0;
  for (const syntax::Field& f : tree.fields(fields)) {
    Result<Field> field =
        field_from_syn(buf, tree, position++, f, scope, fallback);
    if (!field) return field.take_error();
    out.push_back(kestrix::move(*field));
  }
  return out;
}

Result<Struct> struct_from_syn(const TokenBuffer& buf,
                               const syntax::Tree& tree) {
  const syntax::DeriveInput& d = tree.decl;
  Result<Attrs> attrs = get(buf, tree.attrs(d));
  if (!attrs) return attrs.take_error();
  ParamsInScope scope(buf, d.generics);
  SpanId fallback = span(*attrs).value_or(kCallSite);
  Result<Vec<Field>> fields =
      multiple_from_syn(buf, tree, d.fields, scope, fallback);
  if (!fields) return fields.take_error();
  Struct s;
  s.declaration = &tree;
  s.attrs = kestrix::move(*attrs);
  s.ident = d.ident;
  s.generics = &d.generics;
  s.fields = kestrix::move(*fields);
  if (s.attrs.display) {
    KX_TRY(expand_shorthand(buf, *s.attrs.display, s.fields));
  }
  return s;
}

Result<Variant> variant_from_syn(const TokenBuffer& buf,
                                 const syntax::Tree& tree,
                                 const syntax::Variant& v,
                                 const ParamsInScope& scope,
                                 SpanId enum_fallback) {
  Result<Attrs> attrs = get(buf, tree.attrs(v));
  if (!attrs) return attrs.take_error();
  SpanId fallback = span(*attrs).value_or(enum_fallback);
  Result<Vec<Field>> fields =
      multiple_from_syn(buf, tree, v.fields, scope, fallback);
  if (!fields) return fields.take_error();
  Variant out;
  out.declaration = &v;
  out.attrs = kestrix::move(*attrs);
  out.ident = v.ident;
  out.fields = kestrix::move(*fields);
  return out;
}

Result<Enum> enum_from_syn(const TokenBuffer& buf,
                           const syntax::Tree& tree) {
  const syntax::DeriveInput& d = tree.decl;
  Result<Attrs> attrs = get(buf, tree.attrs(d));
  if (!attrs) return attrs.take_error();
  ParamsInScope scope(buf, d.generics);
  SpanId fallback = span(*attrs).value_or(kCallSite);
  Enum e;
  e.declaration = &tree;
  e.attrs = kestrix::move(*attrs);
  e.ident = d.ident;
  e.generics = &d.generics;
  e.variants.reserve(d.variants.size());
  for (const syntax::Variant& v : tree.variants()) {
    Result<Variant> variant = variant_from_syn(buf, tree, v, scope, fallback);
    if (!variant) return variant.take_error();
    Variant& var = *variant;
    // Attributes of the enum reach the variants that lack their own.
    if (!var.attrs.display && e.attrs.display) {
      var.attrs.display = *e.attrs.display;
    }
    if (var.attrs.display) {
      KX_TRY(expand_shorthand(buf, *var.attrs.display, var.fields));
    } else if (!var.attrs.transparent) {
      var.attrs.transparent = e.attrs.transparent;
    }
    e.variants.push_back(kestrix::move(var));
  }
  return e;
}

}  // namespace

Maybe<SpanId> span(const Attrs& attrs) {
  if (attrs.display) return attrs.display->literal_span;
  if (attrs.transparent) return attrs.transparent->keyword_span;
  return none;
}

Result<Input> from_syn(const TokenBuffer& buf, const syntax::Tree& tree) {
  const syntax::DeriveInput& d = tree.decl;
  switch (d.kind) {
    case syntax::DeriveInput::Kind::Struct: {
      Result<Struct> s = struct_from_syn(buf, tree);
      if (!s) return s.take_error();
      return Input(kestrix::move(*s));
    }
    case syntax::DeriveInput::Kind::Enum: {
      Result<Enum> e = enum_from_syn(buf, tree);
      if (!e) return e.take_error();
      return Input(kestrix::move(*e));
    }
    case syntax::DeriveInput::Kind::Union:
      break;
  }
  return error_over(buf, d.range, msg::kUnion);
}

}  // namespace kestrix::ast
