// Expansion: the driver and the struct and enum expansions.
#pragma once

#include "ast.h"
#include "lib.h"
#include "syntax/error.h"
#include "syntax/tree.h"

namespace kestrix {

// Builds the model, validates it and expands it.
Result<Own<Output>> derive(const TokenBuffer& buf,
                           const syntax::Tree& input, HostCaps host);

Own<Output> impl_struct(const TokenBuffer& buf, ast::Struct input,
                        HostCaps host);
Own<Output> impl_enum(const TokenBuffer& buf, ast::Enum input, HostCaps host);

}  // namespace kestrix
