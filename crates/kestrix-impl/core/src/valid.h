// Validation of the input model: where each helper attribute may stand and
// how they combine. The first violated rule is the derive's only output.
#pragma once


#include "ast.h"

namespace kestrix {

Status validate(const TokenBuffer& buf, const ast::Input& input);

// The same checks for one node of the model, each with everything nested in
// it, in the order the whole-input check runs them.
Status validate(const TokenBuffer& buf, const ast::Struct& s);
Status validate(const TokenBuffer& buf, const ast::Enum& e);
Status validate(const TokenBuffer& buf, const ast::Variant& v);
Status validate(const TokenBuffer& buf, const ast::Field& f);

// Field attributes written on a struct, an enum or a variant, and a display
// attribute next to a transparent marker.
Status check_non_field_attrs(const TokenBuffer& buf, const Attrs& attrs);

// How the field attributes of one struct or variant combine: repetitions,
// a transparent marker on a field, `#[from]` beside other fields, and
// borrowed sources.
Status check_field_attrs(const TokenBuffer& buf,
                         const Vec<ast::Field>& fields);

bool contains_non_static_lifetime(const TokenBuffer& buf,
                                  syntax::TypeRef ty);

}  // namespace kestrix
