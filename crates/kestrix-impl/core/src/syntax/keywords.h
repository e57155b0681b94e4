// Keywords of the Rust language.
#pragma once

#include "base.h"

namespace kestrix {

// Strict and reserved keywords of every edition (`try`, `yield`, `async`,
// `dyn` and `gen` included); not the weak ones such as `union`.
bool is_keyword(Slice s);

}  // namespace kestrix
