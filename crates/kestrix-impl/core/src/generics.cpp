// Generic bound inference: the type parameters in scope of a declaration,
// and the collector of "type: bound" predicates of one implementation.
#include "generics.h"


#include "syntax/printer.h"

namespace kestrix {
namespace {

// Appends a token sequence, relinking group partners to their new indices.
void append_seq(TokenBuffer& dst, const TokenBuffer& src) {
  const uint32_t base = dst.size();
  for (uint32_t i = 0; i < src.size(); ++i) {
    Token t = src.tokens[i];
    if (t.kind == TokenKind::Ident || t.kind == TokenKind::Literal)
      t.text_off = dst.add_text(src.text_of(i));
    if (t.kind == TokenKind::Open || t.kind == TokenKind::Close)
      t.partner += base;
    dst.tokens.push_back(t);
  }
}

}  // namespace

ParamsInScope::ParamsInScope(const TokenBuffer& buf,
                             const syntax::Generics& generics)
    : buf_(&buf) {
  for (const syntax::GenericParam& p : generics.params) {
    if (p.kind != syntax::GenericParam::Kind::Type || p.ident >= buf.size())
      continue;
    names_.push_back(buf.text_of(p.ident));
  }
  sort_values(names_.begin(), names_.end());
  size_t kept = 0;
  for (size_t i = 0; i < names_.size(); ++i) {
    if (kept == 0 || names_[kept - 1] != names_[i]) names_[kept++] = names_[i];
  }
  names_.resize(kept);
}

bool ParamsInScope::intersects(syntax::TypeRef ty) const {
  bool found = false;
  crawl(ty, &found);
  return found;
}

// Only path types are looked into, through the groups of macro fragments:
// a bare parameter name, or a type argument in angle brackets of any
// segment. The parser bounds the depth
// of nested types, so the recursion is bounded too.
void ParamsInScope::crawl(syntax::TypeRef written, bool* found) const {
  const syntax::TypeRef ty = written.unwrap_group();
  const syntax::TypeNode& node = ty.node();
  if (node.kind != syntax::TypeKind::Path) return;
  if (!node.qself && !node.leading_colon && ty.segments().size() == 1) {
    const syntax::PathSegment& seg = ty.segments().front();
    if (seg.args == syntax::PathSegment::Args::None &&
        seg.ident < buf_->size() &&
        sorted_contains(names_, buf_->text_of(seg.ident)))
      *found = true;
  }
  for (const syntax::PathSegment& seg : ty.segments()) {
    if (seg.args != syntax::PathSegment::Args::Angle) continue;
    for (const syntax::GenericArg& arg : ty.args(seg)) {
      if (arg.kind == syntax::GenericArg::Kind::Type && arg.type.valid())
        crawl(ty.at(arg.type), found);
    }
  }
}

void InferredBounds::insert(const TokenBuffer& ty, const TokenBuffer& bound) {
  Text key = canonical_text(ty);
  uint32_t at = by_key_.find(key);
  if (at == SliceIndex::kAbsent) {
    at = static_cast<uint32_t>(entries_.size());
    Entry& fresh = entries_.emplace_back();
    fresh.key = kestrix::move(key);
    fresh.ty = ty;
    by_key_.insert(fresh.key, at);
  }
  Entry& e = entries_[at];
  Text text = canonical_text(bound);
  for (const Text& t : e.bound_texts)
    if (t == text) return;
  e.bound_texts.push_back(kestrix::move(text));
  if (!e.bounds.tokens.empty())
    e.bounds.push_punct('+', Spacing::Alone, kCallSite);
  append_seq(e.bounds, bound);
}

TokenBuffer InferredBounds::augment_where_clause(
    const TokenBuffer& input, const syntax::Generics& generics) const {
  const syntax::WhereClause& wc = generics.where_clause;
  Builder b(&input);
  if (entries_.empty() && !wc.has_predicates()) return b.take();
  if (wc.where_kw.valid())
    b.copy_tree(wc.where_kw);
  else
    b.ident("where");
  b.copy(wc.predicates);
  bool need_comma = wc.has_predicates() && !wc.trailing_comma;
  for (const Entry& e : entries_) {
    if (need_comma) b.punct(',');
    b.append(e.ty);
    b.punct(':');
    b.append(e.bounds);
    need_comma = true;
  }
  return b.take();
}

}  // namespace kestrix
