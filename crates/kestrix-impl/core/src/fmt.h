// Field names inside format strings: rewrites a display so that every
// `{field}` placeholder is backed by a named argument.
#pragma once


#include "ast.h"

namespace kestrix {

// Rewrites `display` against the fields of its struct or variant. Leaves it
// as parsed when the format text cannot be read (a lone trailing `{`, a
// number past u32, a field placeholder without `}`). Fails only for a
// placeholder that starts a raw identifier it cannot finish (`{r#}`,
// `{r#1}`, `{r#self}`).
Status expand_shorthand(const TokenBuffer& input, Display& display,
                        const Vec<ast::Field>& fields);

// The names of the explicit `name = value` arguments of a display.
Vec<Text> explicit_named_args(const TokenBuffer& arguments);

// Reader helpers over the rest of the format text.
Text take_int(Slice& reader);
Text take_ident(Slice& reader);

}  // namespace kestrix
