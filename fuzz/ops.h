// The operation language of the token-record fuzz target, shared by the
// target (which decodes it) and the seed encoder (which writes it). Each
// operation is one byte, taken modulo kOpCount, followed by its operands.
#pragma once

#include <cstddef>  // size_t

namespace kestrix::fuzz {

enum Op : unsigned char {
  kOpWord = 0,      // 1: word index          -> Ident from kWords
  kOpWord2 = 1,     //    (same, so words are common)
  kOpLiteral = 2,   // 1: literal index       -> Literal from kLiterals
  kOpPunct = 3,     // 1: char index | 0x80 joint -> Punct from kPuncts
  kOpPunct2 = 4,    //    (same)
  kOpOpen = 5,      // 1: delimiter % 4
  kOpClose = 6,     // closes the innermost open group
  kOpRawText = 7,   // 1: len << 1 | literal, then len bytes -> Ident/Literal
  kOpRawRecord = 8, // 24 bytes: every field of one record
  kOpMark = 9,      // marks the start of a run
  kOpRepeat = 10,   // 1: n -> repeats the run since the mark n + 1 times
  kOpSpan = 11,     // 4: span handle of the last record
  kOpCount = 12,
};

inline constexpr const char* kWords[] = {
    "struct", "enum", "union", "pub", "crate", "super", "self", "Self", "in",
    "where", "impl", "for", "dyn", "fn", "const", "static", "mut", "unsafe",
    "extern", "type", "r#type", "error", "source", "from", "backtrace",
    "transparent", "doc", "derive", "Error", "Option", "Box", "Backtrace",
    "std", "core", "io", "fmt", "Display", "Debug", "T", "U", "E", "a", "b",
    "x", "_0", "_1", "0", "Some", "String", "u8", "i32", "str", "Vec", "PhantomData",
    "marker", "Send", "Sync", "Sized", "as_display", "request", "__formatter",
    "_", "static", "ref", "async", "move", "A", "B",
};
inline constexpr const char* kLiterals[] = {
    "\"\"", "\"x\"", "\"{}\"", "\"{0}\"", "\"{1}\"", "\"{a}\"", "\"{source}\"",
    "\"{0:?}\"", "\"{a:#x}\"", "\"{:>8}\"", "\"{0:.1$}\"", "\"{{}}\"", "\"{\"",
    "\"}\"", "\"{r#type}\"", "\"{a:?} {b}\"", "\"{0.a}\"", "\"{:w$}\"",
    "r\"{0}\"", "r#\"{a}\"#", "b\"x\"", "c\"x\"", "'c'", "b'c'", "0", "1", "1u8",
    "0x10", "1.0", "1e3", "\"\\u{1F600}\"", "\"\\n\"", "\"{0:e}\"", "\"{a:p}\"",
    "\"{:#?}\"", "\"{0:+08.3}\"", "1_000", "\"\\\"\"", "\"{0}\"suffix",
};
inline constexpr char kPuncts[] = "#!:;,.<>=&'*+-/?@|^%$~";

template <typename T, size_t N>
constexpr size_t count(const T (&)[N]) {
  return N;
}

}  // namespace kestrix::fuzz
