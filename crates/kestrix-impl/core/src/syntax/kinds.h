// The kinds of punctuation and words Rust source is made of: operator
// characters, the operators spelled by several joint characters, and the
// keywords. One table, which the lexer, the printer, the template builder
// and the parser all read, so that they agree on what glues and what is
// reserved. Only C-level code: every unit includes it through token.h.
#pragma once

#include <cstdint>  // uint8_t

#include "base.h"

namespace kestrix {

// The operator characters: the punctuation of source text and of
// templates, and what makes a punctuation token joint when it follows at
// once.
inline constexpr char kOpChars[] = "=<>!~+-*/%^&|@.,;:#$?";

namespace kinds_detail {
struct CharTable {
  bool op[128] = {};
};
constexpr CharTable make_char_table() {
  CharTable t;
  for (const char* p = kOpChars; *p != '\0'; ++p) t.op[static_cast<unsigned char>(*p)] = true;
  return t;
}
inline constexpr CharTable kChars = make_char_table();
}  // namespace kinds_detail

KX_INLINE constexpr bool is_op_char(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 128 && kinds_detail::kChars.op[u];
}

// The characters a punctuation token may hold: the operator characters and
// the quote of a lifetime.
KX_INLINE constexpr bool is_punct_char(char c) { return is_op_char(c) || c == '\''; }

// Operators spelled by several joint punctuation characters.
enum class Op : uint8_t {
  PathSep,   // ::
  RArrow,    // ->
  FatArrow,  // =>
  EqEq,      // ==
  Ne,        // !=
  Le,        // <=
  Ge,        // >=
  AndAnd,    // &&
  OrOr,      // ||
  PlusEq,    // +=
  MinusEq,   // -=
  StarEq,    // *=
  SlashEq,   // /=
  PercentEq, // %=
  CaretEq,   // ^=
  AndEq,     // &=
  OrEq,      // |=
  DotDot,    // ..
  DotDotDot, // ...
};
inline constexpr Slice kOps[] = {"::", "->", "=>", "==", "!=", "<=", ">=",
                                 "&&", "||", "+=", "-=", "*=", "/=", "%=",
                                 "^=", "&=", "|=", "..", "..."};
inline constexpr size_t kOpCount = sizeof kOps / sizeof kOps[0];
static_assert(kOpCount == static_cast<size_t>(Op::DotDotDot) + 1,
              "one spelling per operator");

KX_INLINE constexpr Slice spelling(Op op) { return kOps[static_cast<uint8_t>(op)]; }

// Whether `a` written just before `b` reads back as one two-character
// operator: `& &` is not `&&`, `< =` not `<=`. (`<<` and `>>` are not in
// the table: closing generics print as `>>`, and the parser splits them.)
constexpr bool forms_operator(char a, char b) {
  for (const Slice& s : kOps)
    if (s.size() == 2 && s[0] == a && s[1] == b) return true;
  return false;
}

// Strict and reserved keywords of every edition (`try`, `yield`, `async`,
// `dyn` and `gen` included); not the weak ones such as `union`.
bool is_keyword(Slice s);

// The keywords that may begin a path: `self`, `Self`, `super`, `crate`.
bool is_path_keyword(Slice s);

}  // namespace kestrix
