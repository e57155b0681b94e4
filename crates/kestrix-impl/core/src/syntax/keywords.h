// Keywords of the Rust language: they live in the kind table.
#pragma once

#include "syntax/kinds.h"

namespace kestrix {

// For callers that tell most words from keywords without the table: no
// keyword is longer than this, and none is a single byte (keywords.cpp
// checks both).
inline constexpr size_t kLongestKeyword = 8;

}  // namespace kestrix
