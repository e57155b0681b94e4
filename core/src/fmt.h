// Field names inside format strings: rewrites a display so that every
// `{field}` placeholder is backed by a named argument.
#pragma once

#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "ast.h"

namespace kestrix {

void expand_shorthand(const TokenBuffer& input, Display& display,
                      const std::vector<ast::Field>& fields);

// The names of the explicit `name = value` arguments of a display.
std::vector<std::string> explicit_named_args(const TokenBuffer& arguments);

// Reader helpers over the rest of the format text.
std::string take_int(std::string_view& reader);
std::string take_ident(std::string_view& reader);

}  // namespace kestrix
