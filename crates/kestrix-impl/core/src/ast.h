// The input model: flat records of the declaration, built from the parsed
// declaration in one pass. Holders (a struct, or each variant of an enum)
// and their fields sit in contiguous arrays and refer to each other by
// index runs; every fact about the declaration that a later pass needs is
// answered here, so that validation, the plan and the emitter read these
// records and the input tokens, never the syntax tree.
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

// What the passes ask about a field's type.
struct TypeFacts {
  TokenRange written;      // the type as written
  TokenRange range;        // the type inside any fragment groups
  // The `T` of an `Option<T>` (inside fragment groups), else `range`.
  TokenRange unoptional;
  // Where an error about the (unoptional) type is best shown.
  SpanId unoptional_span = kCallSite;
  // Ids of the tokens of `range` and `unoptional`: types with equal
  // tokens share an id (below Model::key_count). Only set where a
  // pass compares them (kNone elsewhere): for a field that mentions a type
  // parameter (bound grouping) and for the from field of a variant (the
  // same-from check).
  uint32_t key = kNone;
  uint32_t unoptional_key = kNone;
  bool option = false;
  bool backtrace = false;        // a `Backtrace` path by its last segment
  bool mentions_param = false;   // mentions a type parameter
  // Borrows with a lifetime other than 'static; answered for the fields
  // marked #[source] or #[from], the only ones validation examines.
  bool non_static_lifetime = false;
};

struct Field {
  Attrs attrs;
  Member member;
  TokenRange range;          // the whole field declaration
  TypeFacts ty;
  bool deprecated = false;   // `#[deprecated]` on the field
  bool source_name = false;  // named `source` (a raw `r#source` is not)
};

// A struct, or one variant of an enum.
struct Holder {
  Attrs attrs;               // an enum's attributes handed down already
  uint32_t ident = kNone;    // a variant's name; kNone for a struct
  TokenRange range;          // a variant's declaration
  IndexRange fields;                // into Model::fields
  // Some field has an attribute written on it; without one, no field has
  // a helper attribute.
  bool attributed_fields = false;
  // The first field (an index into Model::fields, else kNone) of each kind
  // the plan gives a role to, noted while the fields are read: marked
  // #[from], marked #[from] or #[source], named `source`, marked
  // #[backtrace], typed as a Backtrace.
  uint32_t first_from = kNone;
  uint32_t first_marked_source = kNone;
  uint32_t first_named_source = kNone;
  uint32_t first_marked_backtrace = kNone;
  uint32_t first_typed_backtrace = kNone;
};

// The generics of the declaration, in the shapes the emitter prints.
struct Generics {
  // Lifetimes first, then type and const parameters, each group in
  // declaration order: without defaults, and by name alone.
  explicit Generics(Arena* arena = nullptr) : impl_params(arena), type_params(arena) {}
  ArenaVec<TokenRange> impl_params;
  ArenaVec<TokenRange> type_params;
  uint32_t where_kw = kNone;   // index of `where`, or kNone when absent
  TokenRange predicates;       // as written, commas included
  bool trailing_comma = false;
  bool has_type_param = false;
};

// The arrays live in `arena` when there is one (the call's, which
// outlives the derive).
struct Model {
  explicit Model(Arena* arena = nullptr)
      : generics(arena), holders(arena), fields(arena), formats(arena) {}

  bool is_enum = false;
  Attrs attrs = kNoAttrs;      // the type's own
  uint32_t ident = kNone;
  // "std::error::" stands at the visibility or the keyword, "Error" at the
  // type's name.
  bool has_head = true;
  SpanId head_span = kCallSite;
  SpanId name_span = kCallSite;
  TokenRange range;            // the whole declaration
  bool deprecated = false;     // `#[deprecated]` on the type
  Generics generics;
  ArenaVec<Holder> holders;    // one for a struct, one per variant
  ArenaVec<Field> fields;
  DisplayRecords formats;
  uint32_t key_count = 0;      // distinct type keys
  uint32_t self_key = kNone;   // the key of `Self`, with a type parameter
};

// Builds the model of a parsed declaration; refuses unions.
Result<Model> from_syn(const TokenBuffer& buf, const syntax::Tree& tree);

// The span of the display's format literal, else of the word
// "transparent", else nothing.
Maybe<SpanId> span(const DisplayRecords& formats, const Attrs& attrs);

// Whether the type borrows with a lifetime other than 'static (asked once
// per field marked #[source] or #[from]).
bool contains_non_static_lifetime(const TokenBuffer& buf, syntax::TypeRef ty);

}  // namespace kestrix::ast
