// Validation of the input model: where each helper attribute may stand and
// how they combine. The first violated rule is the derive's only output.
#pragma once

#include "ast.h"

namespace kestrix {

Status validate(const TokenBuffer& buf, const ast::Input& input);

bool contains_non_static_lifetime(const TokenBuffer& buf,
                                  const syntax::Type& ty);

}  // namespace kestrix
