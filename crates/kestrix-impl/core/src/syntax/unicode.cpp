// Unicode in identifiers. The property tables are generated from the
// Unicode character database by scripts/gen-unicode-tables.
#include "syntax/unicode.h"

namespace kestrix {
namespace {

// Both ends are inclusive. in_ranges bisects, so a table must be sorted and free of overlaps, or
// lookups miss entries.
struct CodePointRange {
  uint32_t lo;
  uint32_t hi;
};

#include "syntax/unicode_tables.inc"

template <size_t N>
bool in_ranges(const CodePointRange (&table)[N], uint32_t cp) {
  // The candidates are the half-open [lo, hi); an empty interval means cp falls in a gap between
  // ranges.
  size_t lo = 0;
  size_t hi = N;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (cp < table[mid].lo) {
      hi = mid;
    } else if (cp > table[mid].hi) {
      lo = mid + 1;
    } else {
      return true;
    }
  }
  return false;
}

bool is_ascii_word(uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

}  // namespace

Utf8 decode_utf8(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  if (i >= s.size()) return {};
  unsigned char c = b(i);
  if (c < 0x80) return {c, 1};
  uint32_t len = 0;
  uint32_t cp = 0;
  uint32_t min = 0;
  // C0 and C1 could only begin overlong forms of ASCII, and 80 to BF are continuation bytes, so
  // none of them can lead.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return {};
  }
  // A sequence cut off by the end of `s` is rejected before the loop reads its bytes.
  if (i + len > s.size()) return {};
  for (uint32_t k = 1; k < len; ++k) {
    unsigned char d = b(i + k);
    if ((d & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (d & 0x3F);
  }
  // The lead byte alone can't exclude these: E0 80 80 gives 0, below min 0x800; ED A0 80 gives the
  // surrogate D800; F4 90 80 80 gives 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, len};
}

bool is_xid_start(uint32_t cp) {
  // is_ascii_word accepts `_`, which XID_Start lacks; ident_char_at adds it back.
  if (cp < 0x80) return is_ascii_word(cp) && cp != '_';
  return in_ranges(kXIDStart, cp);
}

bool is_xid_continue(uint32_t cp) {
  if (cp < 0x80) return is_ascii_word(cp) || (cp >= '0' && cp <= '9');
  return in_ranges(kXIDContinue, cp);
}

uint32_t ident_char_at(std::string_view s, size_t i, bool first) {
  Utf8 u = decode_utf8(s, i);
  if (u.len == 0) return 0;
  bool ok = first ? (u.cp == '_' || is_xid_start(u.cp)) : is_xid_continue(u.cp);
  return ok ? u.len : 0;
}

}  // namespace kestrix
