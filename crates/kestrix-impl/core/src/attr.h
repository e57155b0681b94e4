// Helper attributes of one type, variant or field: `#[error(...)]`,
// `#[source]`, `#[backtrace]` and `#[from]`, and the display record that
// `#[error("...", args)]` becomes.
#pragma once

#include <cstddef>      // size_t
#include <cstdint>      // uint8_t

#include "syntax/builder.h"
#include "syntax/error.h"
#include "syntax/parser.h"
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
// Appends "::core::fmt::<name>" at the call site.
void print_trait(Builder& b, Trait t);

// A (field position, trait) pair implied by a format placeholder.
struct FieldBound {
  size_t first = 0;   // the field's position
  Trait second = Trait::Display;
  friend bool operator==(const FieldBound&, const FieldBound&) = default;
  friend bool operator<(const FieldBound& a, const FieldBound& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  }
};

// An ordered set of FieldBound: each pair once, by position then trait.
class FieldBounds {
 public:
  void insert(FieldBound fb);
  // Appends a pair that orders after every pair present.
  void push_back(FieldBound fb) { items_.push_back(fb); }
  const Vec<FieldBound>& items() const { return items_; }
  bool empty() const { return items_.empty(); }

 private:
  Vec<FieldBound> items_;
};

// One `#[error("format", args...)]` attribute.
struct Display {
  const syntax::Attribute* attribute = nullptr;
  // The format literal: its token text as printed, its value after escape
  // processing, and its span.
  Text literal_text;
  Text literal_value;
  SpanId literal_span = kCallSite;
  // The input literal token while the format text is the one written
  // (kNone once the shorthand has changed it): printed as that token, so
  // the compiler can point inside it.
  uint32_t literal_index = kNone;
  // Every token after the literal inside the parentheses, with the field
  // shorthands `.name` and `.0` already rewritten.
  TokenBuffer arguments;
  bool uses_as_display = false;
  FieldBounds field_bounds;
};

// One `#[error(transparent)]` attribute.
struct TransparentMarker {
  const syntax::Attribute* attribute = nullptr;
  SpanId keyword_span = kCallSite;
};

struct Attrs {
  Maybe<Display> display;
  const syntax::Attribute* source = nullptr;
  const syntax::Attribute* backtrace = nullptr;
  const syntax::Attribute* from = nullptr;
  Maybe<TransparentMarker> transparent;
};

// Parses the helper attributes of one attribute list.
Result<Attrs> get(const TokenBuffer& buf,
                  syntax::View<syntax::Attribute> attrs);

// Collects the argument tokens of a display after its format literal,
// rewriting `.name` to `name` and `.0` to `_0` where an expression starts.
Result<TokenBuffer> parse_token_expr(syntax::Cursor& c, bool expr_start,
                                     int depth = 0);

// Appends "::core::write!(__formatter, <literal> <arguments>)"; `b` reads
// from the input, whose literal it copies while the text is unchanged.
void print_display(Builder& b, const Display& d);

}  // namespace kestrix
