// Keywords of the Rust language, strict and reserved, of every edition.
#include "syntax/keywords.h"

#include <algorithm>  // std::binary_search
#include <array>      // std::array

namespace kestrix {
namespace {

// Sorted by byte value so that a binary search finds them.
constexpr std::array<std::string_view, 52> kKeywords = {
    "Self",    "abstract", "as",     "async",  "await", "become", "box",
    "break",   "const",    "continue", "crate", "do",   "dyn",    "else",
    "enum",    "extern",   "false",  "final",  "fn",    "for",    "gen",
    "if",      "impl",     "in",     "let",    "loop",  "macro",  "match",
    "mod",     "move",     "mut",    "override", "priv", "pub",   "ref",
    "return",  "self",     "static", "struct", "super", "trait",  "true",
    "try",     "type",     "typeof", "unsafe", "unsized", "use",  "virtual",
    "where",   "while",    "yield",
};

constexpr bool sorted() {
  for (size_t i = 1; i < kKeywords.size(); ++i) {
    if (!(kKeywords[i - 1] < kKeywords[i])) return false;
  }
  return true;
}
static_assert(sorted(), "keyword table must stay sorted");

}  // namespace

bool is_keyword(std::string_view s) {
  return std::binary_search(kKeywords.begin(), kKeywords.end(), s);
}

}  // namespace kestrix
