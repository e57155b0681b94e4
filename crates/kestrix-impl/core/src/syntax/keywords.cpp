// The keyword part of the kind table: strict and reserved keywords of
// every edition.
#include "syntax/keywords.h"


namespace kestrix {
namespace {

// Sorted by byte value, so the words that share a first byte stand together.
constexpr Slice kKeywords[] = {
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
  for (size_t i = 1; i < sizeof kKeywords / sizeof kKeywords[0]; ++i) {
    if (!(kKeywords[i - 1] < kKeywords[i])) return false;
  }
  return true;
}
static_assert(sorted(), "keyword table must stay sorted");

constexpr size_t kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];

// For each first byte, the keywords that begin with it: [begin, end) in
// kKeywords. Most identifiers then meet a few candidates, or none.
// `lengths` has bit n set when a keyword of n bytes begins with that byte,
// so most identifiers are refused before any keyword is looked at.
struct FirstByteIndex {
  uint8_t begin[128] = {};
  uint8_t end[128] = {};
  KeywordLengths lengths = {};
};
constexpr FirstByteIndex make_index() {
  FirstByteIndex x;
  for (size_t i = kKeywordCount; i-- > 0;) {
    const unsigned char c = static_cast<unsigned char>(kKeywords[i][0]);
    if (x.end[c] == 0) x.end[c] = static_cast<uint8_t>(i + 1);
    x.begin[c] = static_cast<uint8_t>(i);
    x.lengths.by_first[c] = static_cast<uint16_t>(x.lengths.by_first[c] | (1u << kKeywords[i].size()));
    x.lengths.second[c % 32] |= 1u << (kKeywords[i][1] - 'a');
  }
  return x;
}
// The lengths fit the 16-bit masks, and keywords.h tells them right.
constexpr bool lengths_fit() {
  for (const Slice& k : kKeywords)
    if (k.size() > kLongestKeyword || k.size() < 2 || k[1] < 'a' || k[1] > 'z') return false;
  return kLongestKeyword < 16;
}
static_assert(lengths_fit(), "keyword lengths and second bytes fit the masks and kLongestKeyword");
constexpr FirstByteIndex kByFirst = make_index();

}  // namespace

constinit const KeywordLengths kKeywordLengths = kByFirst.lengths;

bool is_keyword(Slice s) {
  // Empty, or longer than any keyword: one comparison for both.
  const size_t n = s.size();
  if (n - 1 >= 15) return false;
  const char* p = s.data();
  const unsigned char first = static_cast<unsigned char>(p[0]);
  // A bucket holds at most a handful of words: a plain scan, lengths
  // first, then the second byte (every keyword has one), tells most
  // identifiers apart without calling memcmp.
  if (first >= 128 || (kByFirst.lengths.by_first[first] & (1u << n)) == 0) return false;
  for (size_t i = kByFirst.begin[first], end = kByFirst.end[first]; i < end; ++i) {
    const Slice k = kKeywords[i];
    if (k.size() == n && k.data()[1] == p[1] && std::memcmp(k.data(), p, n) == 0) return true;
  }
  return false;
}

bool is_path_keyword(Slice s) {
  return s == "self" || s == "Self" || s == "super" || s == "crate";
}

}  // namespace kestrix
