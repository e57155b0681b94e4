// Keywords of the Rust language: they live in the kind table.
#pragma once

#include "syntax/kinds.h"

namespace kestrix {

// For callers that tell most words from keywords without the table: no
// keyword is longer than this, and none is a single byte (keywords.cpp
// checks both).
inline constexpr size_t kLongestKeyword = 8;

// Bit n of `by_first[c]` is set when a keyword of n bytes begins with the
// byte c: a caller that has a word's bytes at hand refuses most words with
// one load, without calling is_keyword.
struct KeywordLengths {
  uint16_t by_first[128];
};
extern const KeywordLengths kKeywordLengths;

}  // namespace kestrix
