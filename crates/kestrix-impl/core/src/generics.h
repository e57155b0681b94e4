// Generic bound inference: which type parameters a field type mentions
// (asked while the model is built), and the collector of "type: bound"
// predicates for one implementation.
#pragma once


#include "attr.h"
#include "syntax/tree.h"

namespace kestrix {

class ParamsInScope {
 public:
  ParamsInScope(const TokenBuffer& buf, const syntax::Generics& generics);
  // The type mentions a type parameter as a bare path, itself or at any
  // depth as an angle-bracketed type argument of a path.
  bool intersects(syntax::TypeRef ty) const;
  // Whether there is a type parameter at all (most declarations have
  // none): without one, no type intersects.
  KX_INLINE bool any() const { return !names_.empty(); }

 private:
  void crawl(syntax::TypeRef ty, bool* found) const;
  const TokenBuffer* buf_;
  ArenaVec<Slice> names_;  // sorted, in the buffer's arena
};

// The bounds an implementation adds to its where clause.
enum class Bound : uint8_t {
  Debug, Display, Octal, LowerHex, UpperHex, Pointer, Binary, LowerExp,
  UpperExp,     // the formatting traits, in the order of Trait
  Error,        // std::error::Error
  ErrorStatic,  // std::error::Error + 'static
};
inline Bound bound_of(Trait t) { return static_cast<Bound>(t); }

// The "type: bound" predicates of one implementation, as records: a type
// is its canonical key and the input tokens it is printed from (none for
// `Self`). Each type is printed once, where it was first inserted, with
// its bounds in insertion order, each once.
class InferredBounds {
 public:
  struct Entry {
    uint32_t key = 0;
    TokenRange ty;        // empty: `Self`
    uint16_t seen = 0;    // bit per Bound
    uint8_t count = 0;
    Bound order[11] = {};
  };

  // `key_count` bounds the keys that insert takes; the records live in
  // `arena` when there is one.
  explicit InferredBounds(uint32_t key_count, Arena* arena = nullptr)
      : entries_(arena), entry_of_(arena), key_count_(key_count) {}
  void insert(uint32_t key, TokenRange ty, Bound bound);
  KX_INLINE const ArenaVec<Entry>& entries() const { return entries_; }
  KX_INLINE bool empty() const { return entries_.empty(); }

 private:
  ArenaVec<Entry> entries_;       // in insertion order
  ArenaVec<uint32_t> entry_of_;   // key -> 1 + index into entries_, 0 for none
  uint32_t key_count_;
};

}  // namespace kestrix
