// Field names inside format strings: rewrites a display so that every
// `{field}` placeholder is backed by a named argument.
#pragma once

#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "ast.h"

namespace kestrix {

// Rewrites `display` against the fields of its struct or variant. Leaves it
// as parsed when the format text cannot be read (a lone trailing `{`, a
// number past u32, a field placeholder without `}`). Fails only for a
// placeholder that starts a raw identifier it cannot finish (`{r#}`,
// `{r#1}`, `{r#self}`).
Status expand_shorthand(const TokenBuffer& input, Display& display,
                        const std::vector<ast::Field>& fields);

// The names of the explicit `name = value` arguments of a display.
std::vector<std::string> explicit_named_args(const TokenBuffer& arguments);

// Reader helpers over the rest of the format text.
std::string take_int(std::string_view& reader);
std::string take_ident(std::string_view& reader);

}  // namespace kestrix
