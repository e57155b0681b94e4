// Field roles: which field of a struct or variant is the from, source and
// backtrace field, and the enum-wide questions built on them.
#pragma once


#include "ast.h"

namespace kestrix {

using FieldList = Vec<ast::Field>;

const ast::Field* from_field(const FieldList& fields);
const ast::Field* source_field(const TokenBuffer& buf, const FieldList& fields);
const ast::Field* backtrace_field(const TokenBuffer& buf,
                                  const FieldList& fields);
const ast::Field* distinct_backtrace_field(const TokenBuffer& buf,
                                           const FieldList& fields);

bool has_source(const TokenBuffer& buf, const ast::Enum& e);
bool has_backtrace(const TokenBuffer& buf, const ast::Enum& e);
bool has_display(const ast::Enum& e);

bool type_is_backtrace(const TokenBuffer& buf, syntax::TypeRef ty);
bool is_backtrace(const TokenBuffer& buf, const ast::Field& f);

SpanId source_span(const TokenBuffer& buf, const ast::Field& f);

}  // namespace kestrix
