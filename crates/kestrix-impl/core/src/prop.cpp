// Field roles of one struct or variant, and the enum-wide questions built
// on them. Every query takes the first match in declaration order;
// validation has already refused inconsistent combinations.
#include "prop.h"


#include "span.h"

namespace kestrix {
namespace {

bool is_named(const TokenBuffer& buf, const ast::Field& f,
              Slice name) {
  return f.member.named && buf.is_ident(f.member.ident, name);
}

// The span of the single identifier that forms an attribute's path.
SpanId path_span(const TokenBuffer& buf, const syntax::Attribute& a) {
  if (a.path.empty() || a.path.begin >= buf.size()) return kCallSite;
  return buf[a.path.begin].span;
}

}  // namespace

const ast::Field* from_field(const FieldList& fields) {
  for (const ast::Field& f : fields)
    if (f.attrs.from != nullptr) return &f;
  return nullptr;
}

const ast::Field* source_field(const TokenBuffer& buf,
                              const FieldList& fields) {
  for (const ast::Field& f : fields)
    if (f.attrs.from != nullptr || f.attrs.source != nullptr) return &f;
  // By name only when no field is marked; a raw `r#source` prints with
  // its prefix and so does not count.
  for (const ast::Field& f : fields)
    if (is_named(buf, f, "source")) return &f;
  return nullptr;
}

const ast::Field* backtrace_field(const TokenBuffer& buf,
                                  const FieldList& fields) {
  for (const ast::Field& f : fields)
    if (f.attrs.backtrace != nullptr) return &f;
  for (const ast::Field& f : fields)
    if (is_backtrace(buf, f)) return &f;
  return nullptr;
}

const ast::Field* distinct_backtrace_field(const TokenBuffer& buf,
                                           const FieldList& fields) {
  const ast::Field* bt = backtrace_field(buf, fields);
  if (bt == nullptr) return nullptr;
  const ast::Field* from = from_field(fields);
  if (from != nullptr && ast::same_member(buf, from->member, bt->member))
    return nullptr;
  return bt;
}

bool has_source(const TokenBuffer& buf, const ast::Enum& e) {
  for (const ast::Variant& v : e.variants)
    if (v.attrs.transparent || source_field(buf, v.fields) != nullptr)
      return true;
  return false;
}

bool has_backtrace(const TokenBuffer& buf, const ast::Enum& e) {
  for (const ast::Variant& v : e.variants)
    if (backtrace_field(buf, v.fields) != nullptr) return true;
  return false;
}

bool has_display(const ast::Enum& e) {
  if (e.attrs.display || e.attrs.transparent) return true;
  for (const ast::Variant& v : e.variants)
    if (v.attrs.display) return true;
  // Every variant transparent; vacuously true without variants.
  for (const ast::Variant& v : e.variants)
    if (!v.attrs.transparent) return false;
  return true;
}

bool type_is_backtrace(const TokenBuffer& buf, syntax::TypeRef written) {
  const syntax::TypeRef ty = written.unwrap_group();
  if (ty.kind() != syntax::TypeKind::Path || ty.segments().empty()) return false;
  const syntax::PathSegment& last = ty.segments().back();
  if (!buf.is_ident(last.ident, "Backtrace")) return false;
  switch (last.args) {
    case syntax::PathSegment::Args::None:
      return true;
    case syntax::PathSegment::Args::Angle:
      return last.angle.empty();
    case syntax::PathSegment::Args::Paren:
      return false;
  }
  return false;
}

bool is_backtrace(const TokenBuffer& buf, const ast::Field& f) {
  return f.ty && type_is_backtrace(buf, f.ty);
}

SpanId source_span(const TokenBuffer& buf, const ast::Field& f) {
  if (f.attrs.source != nullptr) return path_span(buf, *f.attrs.source);
  if (f.attrs.from != nullptr) return path_span(buf, *f.attrs.from);
  return member_span(buf, f.member);
}

}  // namespace kestrix
