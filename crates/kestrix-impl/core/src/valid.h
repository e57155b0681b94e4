// Validation of the input model: where each helper attribute may stand and
// how they combine. The first violated rule is the derive's only output;
// a valid model gives the plan of its expansion.
#pragma once

#include "ast.h"
#include "prop.h"

namespace kestrix {

Result<Plan> validate(const TokenBuffer& buf, const ast::Model& m);

}  // namespace kestrix
