// Expansion: the driver, and the one emitter of the implementations.
#pragma once

#include "ast.h"
#include "lib.h"
#include "prop.h"
#include "syntax/error.h"
#include "syntax/tree.h"

namespace kestrix {

// Builds the model, validates it and expands it.
Result<Own<Output>> derive(const TokenBuffer& buf,
                           const syntax::Tree& input, HostCaps host);

// Writes the implementations of a model by its plan: the Error
// implementation, the Display implementation and the From implementations.
Own<Output> emit(const TokenBuffer& buf, const ast::Model& m,
                 const Plan& plan, HostCaps host);

// The tokens a display's arguments become after its format literal: those
// written, with their rewrites, and those the shorthand adds.
TokenBuffer display_arguments(const TokenBuffer& buf, const ast::Model& m,
                              const Display& d);

}  // namespace kestrix
