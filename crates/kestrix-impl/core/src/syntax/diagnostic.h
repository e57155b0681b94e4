// Reading a compile error back out of derive output, for the tools that
// drive the core from source text (the command-line tool and the tests).
#pragma once

#include "syntax/error.h"
#include "syntax/token.h"

namespace kestrix {

// When `out` is exactly one `::core::compile_error! { "message" }`, fills
// `*e` with the message (escapes processed), the start span (that of the
// first token) and the end span (that of the brace group) and returns true.
bool read_compile_error(const TokenBuffer& out, Error* e);

}  // namespace kestrix
