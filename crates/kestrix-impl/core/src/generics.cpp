// Generic bound inference: the type parameters in scope of a declaration,
// and the collector of "type: bound" predicates of one implementation.
#include "generics.h"



namespace kestrix {

ParamsInScope::ParamsInScope(const TokenBuffer& buf,
                             const syntax::Generics& generics)
    : buf_(&buf), names_(buf.arena) {
  if (generics.params.empty()) return;  // most declarations have no generics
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
  names_.shrink(kept);
}

bool ParamsInScope::intersects(syntax::TypeRef ty) const {
  // Without type parameters (most declarations) there is nothing to find.
  if (names_.empty()) return false;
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

void InferredBounds::insert(uint32_t key, TokenRange ty, Bound bound) {
  if (key >= key_count_) return;
  if (entry_of_.empty()) {  // at the first insert
    uint32_t* none = entry_of_.extend(key_count_);
    for (uint32_t i = 0; i < key_count_; ++i) none[i] = 0;
  }
  if (entry_of_[key] == 0) {
    Entry fresh;
    fresh.key = key;
    fresh.ty = ty;
    entries_.push_back(fresh);
    entry_of_[key] = static_cast<uint32_t>(entries_.size());
  }
  Entry& e = entries_[entry_of_[key] - 1];
  const uint16_t bit = static_cast<uint16_t>(1u << static_cast<unsigned>(bound));
  if ((e.seen & bit) != 0) return;
  e.seen = static_cast<uint16_t>(e.seen | bit);
  e.order[e.count++] = bound;
}

}  // namespace kestrix
