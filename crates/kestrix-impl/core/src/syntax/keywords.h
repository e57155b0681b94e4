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
// one load, without calling is_keyword. Bit k of `second[c % 32]` is set
// when a keyword that begins with a byte of that remainder has the letter
// 'a' + k for its second byte (every keyword's second byte is a lowercase
// letter), which refuses most of the words that pass the first test, such
// as `io` or `u64`; the bytes that share a remainder share a mask, which
// only lets a few more words on to is_keyword.
struct KeywordLengths {
  uint16_t by_first[128];
  uint32_t second[32];
};
extern const KeywordLengths kKeywordLengths;

}  // namespace kestrix
