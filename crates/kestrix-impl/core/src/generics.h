// Generic bound inference: which type parameters a field type mentions,
// and the collector of "type: bound" predicates for one implementation.
#pragma once


#include "syntax/builder.h"
#include "syntax/tree.h"

namespace kestrix {

class ParamsInScope {
 public:
  ParamsInScope(const TokenBuffer& buf, const syntax::Generics& generics);
  // The type mentions a type parameter as a bare path, itself or at any
  // depth as an angle-bracketed type argument of a path.
  bool intersects(syntax::TypeRef ty) const;

 private:
  void crawl(syntax::TypeRef ty, bool* found) const;
  const TokenBuffer* buf_;
  Vec<Slice> names_;  // sorted
};

class InferredBounds {
 public:
  // Both arguments are token sequences (output buffers); `ty` tokens copied
  // from the input keep their spans.
  void insert(const TokenBuffer& ty, const TokenBuffer& bound);
  // The declaration's where clause with the collected predicates appended,
  // as tokens: nothing when there are no predicates at all.
  TokenBuffer augment_where_clause(const TokenBuffer& input,
                                   const syntax::Generics& generics) const;

 private:
  struct Entry {
    Text key;  // the type's canonical text
    TokenBuffer ty;
    Vec<Text> bound_texts;
    TokenBuffer bounds;  // bound token streams separated by `+`
  };
  Vec<Entry> entries_;  // in insertion order
  SliceIndex by_key_;   // key -> index into entries_
};

}  // namespace kestrix
