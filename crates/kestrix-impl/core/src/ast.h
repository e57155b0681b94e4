// The input model: the records every later pass reads, built from the
// parsed declaration (which outlives them; they point into it).
#pragma once

#include <cstdint>   // uint32_t

#include "attr.h"
#include "syntax/error.h"
#include "syntax/tree.h"

namespace kestrix::ast {

// How generated code names a field: by its identifier, or by its position
// (with the holder's fallback span).
struct Member {
  bool named = false;
  uint32_t ident = kNone;  // named: the identifier token in the input
  uint32_t index = 0;      // unnamed: the zero-based position
  SpanId span = kCallSite; // unnamed: the holder's fallback span
};

bool same_member(const TokenBuffer& buf, const Member& a, const Member& b);

struct Field {
  const syntax::Field* declaration = nullptr;
  Attrs attrs;
  Member member;
  syntax::TypeRef ty;  // empty without a declaration
  bool contains_generic = false;
};

struct Variant {
  const syntax::Variant* declaration = nullptr;
  Attrs attrs;
  uint32_t ident = kNone;
  Vec<Field> fields;
};

struct Struct {
  const syntax::Tree* declaration = nullptr;
  Attrs attrs;
  uint32_t ident = kNone;
  const syntax::Generics* generics = nullptr;
  Vec<Field> fields;
};

struct Enum {
  const syntax::Tree* declaration = nullptr;
  Attrs attrs;
  uint32_t ident = kNone;
  const syntax::Generics* generics = nullptr;
  Vec<Variant> variants;
};

// A struct or an enum: exactly one of the two is set.
struct Input {
  Input(Struct s) : as_struct(kestrix::move(s)) {}  // NOLINT: implicit
  Input(Enum e) : as_enum(kestrix::move(e)) {}      // NOLINT: implicit
  Maybe<Struct> as_struct;
  Maybe<Enum> as_enum;
};

// Builds the model of a parsed declaration; refuses unions.
Result<Input> from_syn(const TokenBuffer& buf, const syntax::Tree& tree);

// The span of the display's format literal, else of the word
// "transparent", else nothing.
Maybe<SpanId> span(const Attrs& attrs);

}  // namespace kestrix::ast
