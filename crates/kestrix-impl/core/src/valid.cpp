// Validation of the input model. Every rule reads the finished model (enum
// attributes already handed down to the variants) and reports at most one
// error; the checks run in a fixed order and the first failure wins.
#include "valid.h"

#include <cstddef>  // size_t

#include "prop.h"
#include "syntax/printer.h"
#include "messages.h"

namespace kestrix {

namespace {

Error error_at_attr(const TokenBuffer& buf, const syntax::Attribute* attr,
                    const char* message) {
  return error_over(buf, attr->range, message);
}

bool is_static(const TokenBuffer& buf, uint32_t lifetime_ident) {
  return buf.text_of(lifetime_ident) == "static";
}

// The rules that a transparent struct or variant adds: exactly one field,
// and none of them marked `#[source]`. A wrong field count is reported over
// `count_anchor`; the two holders anchor it differently.
Status check_transparent(const TokenBuffer& buf,
                         const Vec<ast::Field>& fields,
                         TokenRange count_anchor, const char* source_message) {
  if (fields.size() != 1)
    return error_over(buf, count_anchor,
                      msg::kTransparentOneField);
  for (const ast::Field& f : fields)
    if (f.attrs.source)
      return error_at_attr(buf, f.attrs.source, source_message);
  return Ok{};
}

Status validate_each_field(const TokenBuffer& buf,
                           const Vec<ast::Field>& fields) {
  for (const ast::Field& f : fields) KX_TRY(validate(buf, f));
  return Ok{};
}

}  // namespace

bool ast::same_member(const TokenBuffer& buf, const Member& a,
                      const Member& b) {
  if (a.named != b.named) return false;
  if (a.named) return buf.text_of(a.ident) == buf.text_of(b.ident);
  return a.index == b.index;
}

// The parser stops at syntax::kMaxDepth nested types, so this recursion is
// bounded by the tree it walks.
bool contains_non_static_lifetime(const TokenBuffer& buf,
                                  syntax::TypeRef written) {
  const syntax::TypeRef ty = written.unwrap_group();
  switch (ty.kind()) {
    case syntax::TypeKind::Path: {
      if (ty.segments().empty()) return false;
      const syntax::PathSegment& last = ty.segments().back();
      if (last.args != syntax::PathSegment::Args::Angle) return false;
      for (const syntax::GenericArg& arg : ty.args(last)) {
        switch (arg.kind) {
          case syntax::GenericArg::Kind::Type:
            if (arg.type.valid() &&
                contains_non_static_lifetime(buf, ty.at(arg.type)))
              return true;
            break;
          case syntax::GenericArg::Kind::Lifetime:
            if (arg.lifetime_ident != kNone &&
                !is_static(buf, arg.lifetime_ident))
              return true;
            break;
          default:
            break;
        }
      }
      return false;
    }
    case syntax::TypeKind::Reference:
      return ty.node().lifetime_ident.valid() &&
             !is_static(buf, ty.node().lifetime_ident);
    default:
      return false;
  }
}

Status check_non_field_attrs(const TokenBuffer& buf, const Attrs& attrs) {
  if (attrs.from)
    return error_at_attr(
        buf, attrs.from,
        msg::kFromNotHere);
  if (attrs.source)
    return error_at_attr(
        buf, attrs.source,
        msg::kSourceNotHere);
  if (attrs.backtrace)
    return error_at_attr(
        buf, attrs.backtrace,
        msg::kBacktraceNotHere);
  if (attrs.display && attrs.transparent)
    return error_at_attr(
        buf, attrs.display->attribute,
        msg::kTransparentAndDisplay);
  return Ok{};
}

Status check_field_attrs(const TokenBuffer& buf,
                         const Vec<ast::Field>& fields) {
  const ast::Field* from = nullptr;
  const ast::Field* source = nullptr;
  const ast::Field* backtrace = nullptr;
  bool has_backtrace = false;
  for (const ast::Field& f : fields) {
    if (f.attrs.from) {
      if (from)
        return error_at_attr(buf, f.attrs.from, msg::kDuplicateFrom);
      from = &f;
    }
    if (f.attrs.source) {
      if (source)
        return error_at_attr(buf, f.attrs.source,
                             msg::kDuplicateSource);
      source = &f;
    }
    if (f.attrs.backtrace) {
      if (backtrace)
        return error_at_attr(buf, f.attrs.backtrace,
                             msg::kDuplicateBacktrace);
      backtrace = &f;
      has_backtrace = true;
    }
    if (f.attrs.transparent)
      return error_at_attr(
          buf, f.attrs.transparent->attribute,
          msg::kTransparentOnField);
    if (is_backtrace(buf, f)) has_backtrace = true;
  }

  if (from && source && !ast::same_member(buf, from->member, source->member))
    return error_at_attr(
        buf, from->attrs.from,
        msg::kFromNotSource);

  if (from) {
    size_t allowed = 1;
    if (backtrace)
      allowed += ast::same_member(buf, from->member, backtrace->member) ? 0 : 1;
    else
      allowed += has_backtrace ? 1 : 0;
    if (fields.size() > allowed)
      return error_at_attr(
          buf, from->attrs.from,
          msg::kFromOtherFields);
  }

  // Only an attributed source is examined: a field that is the source by its
  // name alone may borrow.
  const ast::Field* checked = source ? source : from;
  if (checked && contains_non_static_lifetime(buf, checked->ty))
    return error_over(
        buf, checked->ty.range(),
        msg::kNonStaticSource);
  return Ok{};
}

Status validate(const TokenBuffer& buf, const ast::Field& f) {
  if (f.attrs.display)
    return error_at_attr(
        buf, f.attrs.display->attribute,
        msg::kDisplayOnField);
  return Ok{};
}

Status validate(const TokenBuffer& buf, const ast::Variant& v) {
  KX_TRY(check_non_field_attrs(buf, v.attrs));
  if (v.attrs.transparent)
    KX_TRY(check_transparent(
        buf, v.fields,
        // The marker may sit on the enum, so the variant itself is blamed.
        v.declaration->range, msg::kTransparentVariantSource));
  KX_TRY(check_field_attrs(buf, v.fields));
  return validate_each_field(buf, v.fields);
}

Status validate(const TokenBuffer& buf, const ast::Struct& s) {
  KX_TRY(check_non_field_attrs(buf, s.attrs));
  if (s.attrs.transparent)
    KX_TRY(
        check_transparent(buf, s.fields, s.attrs.transparent->attribute->range,
                          msg::kTransparentStructSource));
  KX_TRY(check_field_attrs(buf, s.fields));
  return validate_each_field(buf, s.fields);
}

Status validate(const TokenBuffer& buf, const ast::Enum& e) {
  KX_TRY(check_non_field_attrs(buf, e.attrs));
  const bool display = has_display(e);
  for (const ast::Variant& v : e.variants) {
    KX_TRY(validate(buf, v));
    if (display && !v.attrs.display && !v.attrs.transparent)
      return error_over(buf, v.declaration->range,
                        msg::kMissingDisplay);
  }

  // Two From implementations for one source type would overlap. Types are
  // compared by their text as written (a `$t:ty` fragment by the type it
  // holds), so `io::Error` and `std::io::Error` count as different.
  TextSet seen;
  for (const ast::Variant& v : e.variants) {
    const ast::Field* from = from_field(v.fields);
    if (!from) continue;
    if (!seen.insert(canonical_text(buf, from->ty.unwrap_group().range())))
      return error_over(
          buf, from->declaration->range,
          msg::kSameFromType);
  }
  return Ok{};
}

Status validate(const TokenBuffer& buf, const ast::Input& input) {
  if (input.as_struct) return validate(buf, *input.as_struct);
  return validate(buf, *input.as_enum);
}

}  // namespace kestrix
