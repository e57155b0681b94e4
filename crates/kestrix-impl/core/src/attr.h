// Helper attributes of one type, variant or field: `#[error(...)]`,
// `#[source]`, `#[backtrace]` and `#[from]`, and the display record that
// `#[error("...", args)]` becomes. A display is kept as data: the input
// tokens it reads, the rewrites of its arguments and the arguments the
// shorthand adds; the emitter writes its tokens from these records.
#pragma once

#include <cstdint>      // uint8_t, uint32_t

#include "syntax/error.h"
#include "syntax/tree.h"

namespace kestrix {

// The standard formatting traits, in comparison order.
enum class Trait : uint8_t {
  Debug,
  Display,
  Octal,
  LowerHex,
  UpperHex,
  Pointer,
  Binary,
  LowerExp,
  UpperExp,
};

Slice trait_name(Trait t);

// A (field position, trait) pair implied by a format placeholder.
struct FieldBound {
  uint32_t first = 0;   // the field's position in its holder
  Trait second = Trait::Display;
  friend bool operator==(const FieldBound&, const FieldBound&) = default;
  friend bool operator<(const FieldBound& a, const FieldBound& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  }
};

// A run of records in one of the model's arrays: [begin, end).
struct IndexRange {
  uint32_t begin = 0;
  uint32_t end = 0;
  KX_INLINE bool empty() const { return begin >= end; }
  KX_INLINE uint32_t size() const { return end - begin; }
};

// A piece of the display text pool.
struct TextRef {
  uint32_t off = 0;
  uint32_t len = 0;
};

// One rewrite of the display arguments: the input tokens [at, end) are
// replaced. A `.name` where an expression starts loses its dot (`index` is
// kNone, [at, end) is the dot); a `.0` becomes the identifier `_0` at the
// integer's span.
struct Rewrite {
  uint32_t at = 0;
  uint32_t end = 0;
  uint32_t index = kNone;
  SpanId span = kCallSite;
};

// A named argument the shorthand adds after the written ones, at the
// literal's span: `, name = local` or `, name = (*local).as_display()`.
struct AddedArg {
  TextRef name;
  TextRef local;
  // Where the value's name resolves: a named field's identifier span, so
  // the binding resolves as that identifier does; else the call site.
  SpanId resolve = kCallSite;
  bool comma = true;       // a comma goes before it
  bool as_display = false;
};

// One `#[error("format", args...)]` attribute, against one holder.
struct Display {
  TokenRange attribute;      // the whole attribute, where errors land
  // The input literal token while the format text is the one written
  // (kNone once the shorthand has changed it): printed as that token, so
  // the compiler can point inside it.
  uint32_t literal_index = kNone;
  SpanId literal_span = kCallSite;
  TextRef literal_text;      // the changed literal's token text
  TextRef literal_value;     // the format text after escape processing
  TokenRange arguments;      // every input token after the literal
  IndexRange rewrites;              // into DisplayRecords::rewrites, in order
  IndexRange explicit_names;        // into DisplayRecords::names
  bool trailing_comma = false;  // the arguments as rewritten end in `,`
  IndexRange added;                 // into DisplayRecords::added
  IndexRange bounds;                // into DisplayRecords::bounds, sorted, unique
  bool uses_as_display = false;
};

// The arrays that displays index, and their text; they live in `arena`
// when there is one (the call's, which outlives the derive).
struct DisplayRecords {
  explicit DisplayRecords(Arena* arena = nullptr)
      : displays(arena), rewrites(arena), names(arena), added(arena),
        bounds(arena), text(arena) {}

  ArenaVec<Display> displays;
  ArenaVec<Rewrite> rewrites;
  ArenaVec<TextRef> names;   // the explicit `name = value` argument names
  ArenaVec<AddedArg> added;
  ArenaVec<FieldBound> bounds;
  ArenaVec<char> text;

  KX_INLINE Slice slice(TextRef r) const { return Slice(text.data() + r.off, r.len); }
  // `s` must not point into the pool itself.
  TextRef add(Slice s) {
    const uint32_t off = static_cast<uint32_t>(text.size());
    const size_t n = s.size();
    text.append(s.data(), n);
    return TextRef{off, static_cast<uint32_t>(n)};
  }
};

// A bare helper attribute that is there: its range, and the span that
// stands for it (the path of `#[source]` and `#[from]`, the word of
// `#[error(transparent)]`).
struct Mark {
  TokenRange range;
  SpanId span = kCallSite;
  bool present = false;
  KX_INLINE explicit operator bool() const { return present; }
};

struct Attrs {
  uint32_t display = kNone;  // index into DisplayRecords::displays
  Mark source;
  Mark backtrace;
  Mark from;
  Mark transparent;
  KX_INLINE bool has_display() const { return display != kNone; }
};

// Attrs as they start (nothing found), copied in one go where a record
// holding them is made rather than built member by member.
inline constexpr Attrs kNoAttrs{};

// Parses the helper attributes of one attribute list into `out`, which
// comes in as made (no attribute); a display goes into `records`. `*deprecated` (when given) is set where the list
// holds a bare `#[deprecated]`-style attribute (one identifier for a path).
// False, with the error in `*error`, for the first attribute that is
// wrong: a flag rather than a Status, which costs more to make and drop
// than a list without errors takes to read.
bool get(const TokenBuffer& buf, syntax::View<syntax::Attribute> attrs,
         DisplayRecords& records, Attrs& out, Error* error,
         bool* deprecated = nullptr);

// Whether `s` is the word `w` (a string constant), with one library call.
template <size_t N>
KX_INLINE bool is_word(Slice s, const char (&w)[N]) {
  return s.size() == N - 1 && std::memcmp(s.data(), w, N - 1) == 0;
}

// Whether token `t` of `buf`, already known to be as long as the word `w`
// (a string constant), spells it: its bytes are compared where they lie,
// with one library call.
template <size_t N>
KX_INLINE bool spells(const TokenBuffer& buf, const Token& t, const char (&w)[N]) {
  return static_cast<size_t>(t.text_off) + (N - 1) <= buf.text.size() &&
         std::memcmp(buf.text.data() + t.text_off, w, N - 1) == 0;
}

}  // namespace kestrix
