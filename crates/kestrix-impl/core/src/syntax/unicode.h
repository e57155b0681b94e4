// Unicode in identifiers: UTF-8 decoding and the identifier properties
// XID_Start and XID_Continue.
#pragma once

#include <cstddef>      // size_t
#include <cstdint>      // uint32_t
#include <string_view>  // std::string_view

namespace kestrix {

// One decoded UTF-8 character: its code point and byte length (0 when the
// bytes at the position are not valid UTF-8).
struct Utf8 {
  uint32_t cp = 0;
  uint32_t len = 0;
};

Utf8 decode_utf8(std::string_view s, size_t i);

bool is_xid_start(uint32_t cp);
bool is_xid_continue(uint32_t cp);

// The byte length of the identifier character at `i` of `s`, 0 when there
// is none: XID_Start or `_` when `first`, else XID_Continue.
uint32_t ident_char_at(std::string_view s, size_t i, bool first);

}  // namespace kestrix
