// Field names inside format strings: rewrites a display so that every
// `{field}` placeholder is backed by a named argument.
#pragma once

#include "ast.h"

namespace kestrix {

// Rewrites `display`, as parsed (nothing added yet), against the fields of
// its struct or variant, adding its records to `records`. Leaves it as
// parsed when the format text cannot be read (a lone trailing `{`, a
// number past u32, a field placeholder without `}`). Fails, returning
// false with the error in `*error`, only for a placeholder that starts a
// raw identifier it cannot finish (`{r#}`, `{r#1}`, `{r#self}`).
bool expand_shorthand(const TokenBuffer& input, DisplayRecords& records,
                      Display& display, const ast::Field* fields,
                      uint32_t count, Error* error);

}  // namespace kestrix
