// Keywords of the Rust language.
#pragma once

#include <string_view>  // std::string_view

namespace kestrix {

// Strict and reserved keywords of every edition (`try`, `yield`, `async`,
// `dyn` and `gen` included); not the weak ones such as `union`.
bool is_keyword(std::string_view s);

}  // namespace kestrix
