// A declaration written as source text, lexed, parsed and (optionally)
// turned into the model, with everything the model points into kept
// alive; plus token spellings for comparing emitted code.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ast.h"
#include "expand/expand.h"
#include "prop.h"
#include "syntax/parser.h"
#include "test_util.h"

namespace kestrix::test {

struct Parsed {
  std::string source;
  LexedSource lexed;
  std::optional<syntax::Tree> decl;
  std::optional<Result<ast::Model>> input;

  explicit Parsed(std::string src, bool build_model = true)
      : source(std::move(src)) {
    lexed = lex_fragments(source);
    Result<syntax::Tree> d = syntax::parse_derive_input(lexed.tokens);
    if (!d) {
      ADD_FAILURE() << "parse error: " << d.error().message << " in "
                    << source;
      return;
    }
    decl.emplace(std::move(*d));
    if (build_model) input.emplace(ast::from_syn(lexed.tokens, *decl));
  }
  const TokenBuffer& buf() const { return lexed.tokens; }
  // The type of the declaration's i-th field (struct or union).
  syntax::TypeRef field_type(size_t i) const {
    return syntax::TypeRef{&*decl, decl->fields(decl->decl.fields)[i].ty};
  }
  bool ok() const { return input && input->ok(); }
  const ast::Model* model() const { return ok() ? &input->value() : nullptr; }
  // The k-th holder (the struct, or the k-th variant) and its fields.
  const ast::Holder& holder(size_t k = 0) const {
    return model()->holders[k];
  }
  size_t field_count(size_t k = 0) const { return holder(k).fields.size(); }
  const ast::Field& field(size_t i, size_t k = 0) const {
    return model()->fields[holder(k).fields.begin + i];
  }
  // A holder's display (the enum's own for kType), or null.
  static constexpr size_t kType = static_cast<size_t>(-1);
  const Display* display(size_t k = 0) const {
    const Attrs& a = k == kType ? model()->attrs : holder(k).attrs;
    return a.has_display() ? &model()->formats.displays[a.display] : nullptr;
  }
  // The format text after the shorthand, and the literal as printed.
  std::string literal_value(const Display& d) const {
    return std::string(model()->formats.slice(d.literal_value));
  }
  std::string literal_text(const Display& d) const {
    if (d.literal_index != kNone) return std::string(buf().text_of(d.literal_index));
    return std::string(model()->formats.slice(d.literal_text));
  }
  // The arguments after the literal, as emitted.
  TokenBuffer arguments(const Display& d) const {
    return display_arguments(buf(), *model(), d);
  }
  // The (position, trait) pairs of a display: "0:Display 1:Debug".
  std::string bounds_text(const Display& d) const {
    std::string s;
    for (uint32_t i = d.bounds.begin; i < d.bounds.end; ++i) {
      const FieldBound& fb = model()->formats.bounds[i];
      if (!s.empty()) s += ' ';
      s += std::to_string(fb.first) + ":" + std::string(trait_name(fb.second));
    }
    return s;
  }
  Plan plan() const { return make_plan(buf(), *model()); }
  // The source text a span covers ("<call site>" for the call site).
  std::string text(SpanId s) const {
    return underlined(source, lexed, Error{"", s, s});
  }
};

// Tokens spelled out one by one, separated by one space, spacing ignored.
inline std::string spelled(const TokenBuffer& b) {
  std::string s;
  for (uint32_t i = 0; i < b.size(); ++i) {
    const Token& t = b[i];
    if (!s.empty()) s += ' ';
    switch (t.kind) {
      case TokenKind::Punct: s += t.ch; break;
      case TokenKind::Open: s += "({[<"[static_cast<int>(t.delim)]; break;
      case TokenKind::Close: s += ")}]>"[static_cast<int>(t.delim)]; break;
      default: s += b.text_of(i); break;
    }
  }
  return s;
}

// Rust source text spelled the same way; an empty text spells as "".
inline std::string spelled_source(std::string_view source) {
  if (source.empty()) return "";
  return spelled(lex_or_fail(source).tokens);
}

// The spelling of one token, as `spelled` writes it.
inline std::string spelling(const TokenBuffer& b, uint32_t i) {
  const Token& t = b[i];
  if (t.kind == TokenKind::Open || t.kind == TokenKind::Close) {
    return std::string(1, t.kind == TokenKind::Open
                              ? "({[<"[static_cast<int>(t.delim)]
                              : ")}]>"[static_cast<int>(t.delim)]);
  }
  if (t.kind == TokenKind::Punct) return std::string(1, t.ch);
  return std::string(b.text_of(i));
}

// Index of the n-th (0-based) token spelled `tok`, or kNone.
inline uint32_t find_token(const TokenBuffer& b, std::string_view tok,
                           int nth = 0) {
  for (uint32_t i = 0; i < b.size(); ++i) {
    if (spelling(b, i) == tok && nth-- == 0) return i;
  }
  return kNone;
}

// A colon glued to a following `::` would make the compiler read `:::`;
// no three colons may stand glued in a row.
inline bool colons_well_glued(const TokenBuffer& b) {
  auto colon = [&b](uint32_t i) {
    return b[i].kind == TokenKind::Punct && b[i].ch == ':';
  };
  for (uint32_t i = 0; i + 2 < b.size(); ++i) {
    if (colon(i) && colon(i + 1) && colon(i + 2) &&
        b[i].spacing == Spacing::Joint && b[i + 1].spacing == Spacing::Joint)
      return false;
  }
  return true;
}

}  // namespace kestrix::test
