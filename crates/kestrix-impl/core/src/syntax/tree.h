// Syntax tree of a derive input. Nodes are plain records that point at the
// token ranges they came from (indices into the one TokenBuffer of the
// call), so printing a node is printing its range and anchoring an error to
// it is "first token tree to last token tree". Only what the passes inspect
// is interpreted; attribute bodies and expressions stay token ranges.
#pragma once

#include <cstdint>  // uint32_t

#include "syntax/token.h"

namespace kestrix::syntax {

// `#` [`!`] `[` path args `]`. Outer attributes only in a derive input.
struct Attribute {
  TokenRange range;        // from `#` through the bracket group
  uint32_t bracket = 0;    // index of the `[` Open token
  TokenRange path;         // the path tokens inside the brackets
  enum class Args : uint8_t { None, Delimited, Eq } args = Args::None;
  // Delimited: index of the Open token of the argument group.
  // Eq: index of the `=` token; the value runs to the bracket's end.
  uint32_t args_at = kNone;
  // The path is exactly one identifier (no leading `::`, one segment).
  bool is_single_ident(const TokenBuffer& buf, const char* name) const;
};

struct Type;

// One generic argument of a path segment in angle brackets.
struct GenericArg {
  enum class Kind : uint8_t { Lifetime, Type, Const, Binding, Constraint } kind =
      Kind::Type;
  TokenRange range;
  uint32_t lifetime_ident = kNone;  // Lifetime: the identifier after `'`
  Own<Type> type;       // Type: the argument itself
};

struct PathSegment {
  uint32_t ident = kNone;  // index of the segment's identifier token
  enum class Args : uint8_t { None, Angle, Paren } args = Args::None;
  Vec<GenericArg> angle;  // Angle: the arguments, in order (may be empty)
  TokenRange range;               // the whole segment
};

enum class TypeKind : uint8_t {
  Path,         // `a::b<C>`, `<T as Tr>::X` (qself), `Self`
  Reference,    // `&'a mut T`
  Ptr,          // `*const T`
  Slice,        // `[T]`
  Array,        // `[T; N]`
  Tuple,        // `()`, `(T,)`, `(A, B)`
  Paren,        // `(T)`
  FnPtr,        // `unsafe extern "C" fn(A) -> B`, with `for<'a>`
  TraitObject,  // `dyn A + 'b`, bare `A + B` in bound position
  ImplTrait,    // `impl A + B`
  Never,        // `!`
  Infer,        // `_`
  Macro,        // `m!(...)`
  Group,        // a group without delimiters around a type
};

struct Type {
  TypeKind kind = TypeKind::Path;
  TokenRange range;
  // Path
  bool qself = false;         // begins with `<T as Trait>` or `<T>`
  bool leading_colon = false; // begins with `::` (after the qself, if any)
  Vec<PathSegment> segments;
  // Reference: the identifier token of its lifetime, when it has one.
  uint32_t lifetime_ident = kNone;
  // Reference, Ptr, Slice, Array, Paren, Group: the inner type.
  Own<Type> elem;
  // Tuple: the element types.
  Vec<Type> elems;
};

// The type that groups without delimiters stand for: a `$t:ty` fragment
// of a macro reaches the derive wrapped in one, and the passes judge the
// type inside as the compiler does.
inline const Type& unwrap_group(const Type& t) {
  const Type* p = &t;
  while (p->kind == TypeKind::Group && p->elem) p = p->elem.get();
  return *p;
}

struct GenericParam {
  enum class Kind : uint8_t { Lifetime, Type, Const } kind = Kind::Type;
  TokenRange attrs;       // outer attributes before the parameter
  uint32_t ident = kNone; // the name; for a lifetime the identifier after `'`
  TokenRange name;        // the name as written: `'a`, `T`, `N`
  TokenRange no_default;  // attributes, name, bounds or `: type`; no default
  TokenRange full;        // everything, default included
};

struct WhereClause {
  uint32_t where_kw = kNone;  // index of `where`, or kNone when absent
  TokenRange predicates;      // the predicates as written, commas included
  bool trailing_comma = false;
  bool has_predicates() const { return !predicates.empty(); }
};

struct Generics {
  uint32_t lt = kNone;  // index of `<`, or kNone when there are no brackets
  uint32_t gt = kNone;  // index of the closing `>`
  Vec<GenericParam> params;
  WhereClause where_clause;
  bool has_type_param() const {
    for (const GenericParam& p : params)
      if (p.kind == GenericParam::Kind::Type) return true;
    return false;
  }
};

struct Field {
  Vec<Attribute> attrs;
  TokenRange range;        // attributes, visibility, name and colon, type
  uint32_t ident = kNone;  // the name of a named field
  Type ty;
};

struct Fields {
  enum class Kind : uint8_t { Named, Unnamed, Unit } kind = Kind::Unit;
  Vec<Field> list;
  uint32_t group = kNone;  // Open token of the brace or paren group
};

struct Variant {
  Vec<Attribute> attrs;
  TokenRange range;  // attributes, name, fields and any discriminant
  uint32_t ident = kNone;
  Fields fields;
};

struct DeriveInput {
  enum class Kind : uint8_t { Struct, Enum, Union } kind = Kind::Struct;
  Vec<Attribute> attrs;
  TokenRange range;          // the whole declaration
  uint32_t vis = kNone;      // the `pub` token, or kNone without visibility
  uint32_t keyword = kNone;  // `struct`, `enum` or `union`
  uint32_t ident = kNone;
  Generics generics;
  Fields fields;                  // struct and union
  Vec<Variant> variants;  // enum
};

}  // namespace kestrix::syntax
