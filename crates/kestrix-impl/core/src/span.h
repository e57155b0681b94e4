// The span generated code uses for a field's member.
#pragma once

#include "ast.h"

namespace kestrix {

// A named member's identifier span; an unnamed member's stored span.
SpanId member_span(const TokenBuffer& buf, const ast::Member& m);

}  // namespace kestrix
