// Syntax tree of a derive input, kept flat: one Tree per derive holds plain
// arrays of small records, and records refer to each other by typed 32-bit
// handles and by index ranges into those arrays. Nothing lives on the heap
// per node, so building the tree costs a handful of array allocations and
// dropping it costs the same.
//
// Records point at the token ranges they came from (indices into the one
// TokenBuffer of the call), so printing a node is printing its range and
// anchoring an error to it is "first token tree to last token tree". Only
// what the passes inspect is interpreted; attribute bodies, expressions,
// bounds and function signatures stay token ranges.
//
// Types form a postorder array: every node comes after its children, and
// knows where its subtree starts. A node with one inner type (reference,
// pointer, slice, array, paren, group) finds it just before itself.
#pragma once

#include <cstdint>  // uint32_t, uint8_t

#include "syntax/error.h"
#include "syntax/token.h"

namespace kestrix::syntax {

// A token index, made from a number only explicitly and read as one where
// the token buffer wants it. kNoToken stands for "absent".
struct TokenId {
  uint32_t id = kNone;
  KX_INLINE constexpr TokenId() {}
  KX_INLINE constexpr explicit TokenId(uint32_t n) : id(n) {}
  KX_INLINE constexpr operator uint32_t() const { return id; }  // NOLINT: implicit
  KX_INLINE constexpr bool valid() const { return id != kNone; }
};
static_assert(sizeof(TokenId) == 4, "token handles stay 32 bits");
inline constexpr TokenId kNoToken{};

// A type node in the tree's postorder array.
struct TypeId {
  uint32_t id = kNone;
  KX_INLINE constexpr TypeId() {}
  KX_INLINE constexpr explicit TypeId(uint32_t n) : id(n) {}
  KX_INLINE constexpr bool valid() const { return id != kNone; }
  // valid(), for the parser's `if (!t)`.
  KX_INLINE constexpr explicit operator bool() const { return id != kNone; }
  friend constexpr bool operator==(TypeId, TypeId) = default;
};
static_assert(sizeof(TypeId) == 4, "type handles stay 32 bits");

// The records [begin, end) of one array of the tree, typed by the record.
template <class T>
struct Span {
  uint32_t begin = 0;
  uint32_t end = 0;
  KX_INLINE bool empty() const { return begin >= end; }
  KX_INLINE uint32_t size() const { return end - begin; }
};

// A read-only view of contiguous records, for range-for and indexing.
template <class T>
class View {
 public:
  constexpr View() = default;
  KX_INLINE View(const T* b, const T* e) : b_(b), e_(e) {}
  KX_INLINE const T* begin() const { return b_; }
  KX_INLINE const T* end() const { return e_; }
  KX_INLINE size_t size() const { return static_cast<size_t>(e_ - b_); }
  KX_INLINE bool empty() const { return b_ == e_; }
  KX_INLINE const T& operator[](size_t i) const { return b_[i]; }
  KX_INLINE const T& front() const { return *b_; }
  KX_INLINE const T& back() const { return e_[-1]; }

 private:
  const T* b_ = nullptr;
  const T* e_ = nullptr;
};

// `#` [`!`] `[` path args `]`. Outer attributes only in a derive input.
struct Attribute {
  TokenRange range;        // from `#` through the bracket group
  TokenId bracket;         // the `[` Open token
  TokenRange path;         // the path tokens inside the brackets
  enum class Args : uint8_t { None, Delimited, Eq } args = Args::None;
  // Delimited: the Open token of the argument group.
  // Eq: the `=` token; the value runs to the bracket's end.
  TokenId args_at;
  // The path is exactly one identifier (no leading `::`, one segment).
  bool is_single_ident(const TokenBuffer& buf, const char* name) const;
};
static_assert(sizeof(Attribute) == 28, "an attribute record stays small");

// One generic argument of a path segment in angle brackets.
struct GenericArg {
  enum class Kind : uint8_t { Lifetime, Type, Const, Binding, Constraint } kind =
      Kind::Type;
  TokenRange range;
  TokenId lifetime_ident;  // Lifetime: the identifier after `'`
  TypeId type;             // Type: the argument itself
};
static_assert(sizeof(GenericArg) == 20, "a generic argument stays small");

struct PathSegment {
  TokenId ident;  // the segment's identifier token
  enum class Args : uint8_t { None, Angle, Paren } args = Args::None;
  Span<GenericArg> angle;  // Angle: the arguments, in order (may be empty)
  TokenRange range;        // the whole segment
};
static_assert(sizeof(PathSegment) == 24, "a path segment stays small");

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

// Whether a node of this kind has one inner type, just before it.
constexpr bool has_elem(TypeKind k) {
  return k == TypeKind::Reference || k == TypeKind::Ptr || k == TypeKind::Slice ||
         k == TypeKind::Array || k == TypeKind::Paren || k == TypeKind::Group;
}

struct TypeNode {
  TypeKind kind = TypeKind::Path;
  bool qself = false;          // Path: begins with `<T as Trait>` or `<T>`
  bool leading_colon = false;  // Path: begins with `::` (after any qself)
  TypeId first;                // the first node of this node's subtree
  TokenRange range;
  // Reference: the identifier token of its lifetime, when it has one.
  TokenId lifetime_ident;
  // Path: its segments; Tuple: its elements (indices into the tree's
  // segment array or element list).
  uint32_t list_begin = 0;
  uint32_t list_end = 0;
};
static_assert(sizeof(TypeNode) == 28, "a type node stays small");

struct GenericParam {
  enum class Kind : uint8_t { Lifetime, Type, Const } kind = Kind::Type;
  TokenRange attrs;       // outer attributes before the parameter
  TokenId ident;          // the name; for a lifetime the identifier after `'`
  TokenRange name;        // the name as written: `'a`, `T`, `N`
  TokenRange no_default;  // attributes, name, bounds or `: type`; no default
  TokenRange full;        // everything, default included
};
static_assert(sizeof(GenericParam) == 40, "a generic parameter stays small");

struct WhereClause {
  TokenId where_kw;        // `where`, or kNoToken when absent
  TokenRange predicates;   // the predicates as written, commas included
  bool trailing_comma = false;
  bool has_predicates() const { return !predicates.empty(); }
};

// A declaration has one list of generics, so its parameters are handed
// out as a view straight away: the parser sets it once the tree's arrays
// stop growing.
struct Generics {
  TokenId lt;  // `<`, or kNoToken when there are no brackets
  TokenId gt;  // the closing `>`
  View<GenericParam> params;
  WhereClause where_clause;
  bool has_type_param() const {
    for (const GenericParam& p : params)
      if (p.kind == GenericParam::Kind::Type) return true;
    return false;
  }
};

struct Field {
  Span<Attribute> attrs;
  TokenRange range;  // attributes, visibility, name and colon, type
  TokenId ident;     // the name of a named field
  TypeId ty;
};
static_assert(sizeof(Field) == 24, "a field record stays small");

struct Fields {
  enum class Kind : uint8_t { Named, Unnamed, Unit } kind = Kind::Unit;
  Span<Field> list;
  TokenId group;  // Open token of the brace or paren group
};

struct Variant {
  Span<Attribute> attrs;
  TokenRange range;  // attributes, name, fields and any discriminant
  TokenId ident;
  Fields fields;
};

// The declaration itself: its head, and the ranges of its children.
struct DeriveInput {
  enum class Kind : uint8_t { Struct, Enum, Union } kind = Kind::Struct;
  Span<Attribute> attrs;
  TokenRange range;  // the whole declaration
  TokenId vis;       // the `pub` token, or kNoToken without visibility
  TokenId keyword;   // `struct`, `enum` or `union`
  TokenId ident;
  Generics generics;
  Fields fields;            // struct and union
  Span<Variant> variants;   // enum
};

// Moved, never copied: the generics' view and the model's pointers point
// into its arrays, which a move hands over as they are.
class Tree {
 public:
  // The arrays take their memory from `arena` (the call's), or the heap
  // when it is null.
  explicit Tree(Arena* arena = nullptr)
      : attributes_(arena), params_(arena), fields_(arena), variants_(arena),
        types_(arena), segments_(arena), args_(arena), elems_(arena) {}
  Tree(Tree&&) = default;
  Tree& operator=(Tree&&) = default;
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  DeriveInput decl;

  // Children of a record, as views that range-for walks in order.
  // Each reads its array directly (not through the overload above it).
  KX_INLINE View<Attribute> attrs(Span<Attribute> s) const { return view(attributes_, s); }
  KX_INLINE View<Attribute> attrs(const DeriveInput& d) const { return view(attributes_, d.attrs); }
  KX_INLINE View<Attribute> attrs(const Variant& v) const { return view(attributes_, v.attrs); }
  KX_INLINE View<Attribute> attrs(const Field& f) const { return view(attributes_, f.attrs); }
  KX_INLINE View<Field> fields(const Fields& f) const { return view(fields_, f.list); }
  KX_INLINE View<Field> fields(const Variant& v) const { return view(fields_, v.fields.list); }
  KX_INLINE View<Variant> variants() const { return view(variants_, decl.variants); }

  KX_INLINE const TypeNode& type(TypeId t) const { return types_[t.id]; }
  // Path: the segments, in order.
  View<PathSegment> segments(TypeId t) const;
  // The type nodes and path segments as arrays, for a loop over many
  // fields to index in place (a node's list_begin and list_end index the
  // segments of a path).
  KX_INLINE const TypeNode* type_data() const { return types_.data(); }
  KX_INLINE const PathSegment* segment_data() const { return segments_.data(); }
  KX_INLINE View<GenericArg> args(const PathSegment& s) const { return view(args_, s.angle); }
  // Reference, Ptr, Slice, Array, Paren, Group: the inner type.
  KX_INLINE TypeId elem(TypeId t) const { return TypeId{t.id - 1}; }
  // Tuple: the elements, in order.
  View<TypeId> elems(TypeId t) const;
  // The type that groups without delimiters stand for: a `$t:ty` fragment
  // of a macro reaches the derive wrapped in one, and the passes judge the
  // type inside as the compiler does.
  TypeId unwrap_group(TypeId t) const;
  size_t type_count() const { return types_.size(); }

 private:
  friend class TreeBuilder;
  friend struct TypeRef;
  friend Result<Tree> parse_derive_input(const TokenBuffer& buf);
  template <class T>
  KX_INLINE static View<T> view(const ArenaVec<T>& v, Span<T> s) {
    const T* p = v.data();
    return View<T>(p + s.begin, p + s.end);
  }

  ArenaVec<Attribute> attributes_;
  ArenaVec<GenericParam> params_;
  ArenaVec<Field> fields_;
  ArenaVec<Variant> variants_;
  ArenaVec<TypeNode> types_;        // postorder
  ArenaVec<PathSegment> segments_;  // each path's segments contiguous
  ArenaVec<GenericArg> args_;       // each segment's arguments contiguous
  ArenaVec<TypeId> elems_;          // each tuple's elements contiguous
};

// A type together with the tree it lives in: what the passes hand around.
// An empty TypeRef (no tree) stands for "no type".
struct TypeRef {
  const Tree* tree = nullptr;
  TypeId id;
  KX_INLINE explicit operator bool() const { return tree != nullptr && id.id != kNone; }
  // Each accessor reads the tree's arrays in one step rather than through
  // the tree's own accessors: at -O0 every layer is code the compiler
  // writes and each call runs, and the passes ask at every turn.
  KX_INLINE const TypeNode& node() const { return tree->types_.data()[id.id]; }
  KX_INLINE TypeKind kind() const { return tree->types_.data()[id.id].kind; }
  KX_INLINE TokenRange range() const { return tree->types_.data()[id.id].range; }
  KX_INLINE View<PathSegment> segments() const { return tree->segments(id); }
  KX_INLINE View<GenericArg> args(const PathSegment& s) const {
    return Tree::view(tree->args_, s.angle);
  }
  KX_INLINE TypeRef at(TypeId t) const { return TypeRef{tree, t}; }
  KX_INLINE TypeRef elem() const { return TypeRef{tree, TypeId{id.id - 1}}; }
  KX_INLINE TypeRef unwrap_group() const { return TypeRef{tree, tree->unwrap_group(id)}; }
};

}  // namespace kestrix::syntax
