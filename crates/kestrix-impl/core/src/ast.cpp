// Building the input model from the parsed declaration: the only pass that
// reads the syntax tree.
#include "ast.h"

#include "fmt.h"
#include "generics.h"
#include "messages.h"

namespace kestrix::ast {
namespace {

bool is_static(const TokenBuffer& buf, uint32_t lifetime_ident) {
  return buf.text_of(lifetime_ident) == "static";
}

// span() of the attributes, else `fallback`.
KX_INLINE SpanId span_or(const DisplayRecords& formats, const Attrs& attrs,
                         SpanId fallback) {
  if (attrs.has_display()) return formats.displays[attrs.display].literal_span;
  if (attrs.transparent) return attrs.transparent.span;
  return fallback;
}

// A field as it starts, copied in one go: building one member by member
// costs a call per member where the code is not optimised.
constexpr Field kBlankField{};
constexpr Holder kBlankHolder{};

// The last segment of a path type already taken out of fragment groups,
// else null; and what the passes ask of it once its name has told which
// question is asked.
const syntax::PathSegment* last_segment(syntax::TypeRef bare);
// contains_non_static_lifetime of a type already out of its groups, whose
// last segment (for a path) is known.
bool non_static_lifetime_in(const TokenBuffer& buf, syntax::TypeRef bare,
                            const syntax::PathSegment* last);
// Whether a segment named `Backtrace` has no arguments, and the `T` of an
// `Option<T>` whose last segment is `last`, or no type.
bool is_backtrace_segment(const syntax::PathSegment& last);
syntax::TypeId option_parameter(const syntax::Tree& tree, const syntax::PathSegment& last);

// Where an error about a type (its tokens `r`) is best shown: the name of
// `last`, the last segment of a path type (null for any other type), else
// the type's first token; the call site for a type without tokens.
SpanId type_span(const TokenBuffer& buf, TokenRange r,
                 const syntax::PathSegment* last) {
  if (r.empty()) return kCallSite;
  if (last != nullptr && last->ident.valid()) return buf[last->ident].span;
  return buf[r.begin].span;
}

// Gives types with equal tokens one id: the same kinds, texts and
// delimiters, and the same spacing where punctuation joins the next token
// (what tells `<<` from `< <`). The ranges are compared in the input, so
// nothing is copied. The first few types are compared with each one in
// turn, which costs less than hashing them (most declarations have no more
// than a few); past those a hash index finds the candidates.
class Keys {
 public:
  explicit Keys(const TokenBuffer& buf) : buf_(buf), keys_(buf.arena), slots_(buf.arena) {}

  // The key of `Self`, which is also that of a type written as `Self`.
  uint32_t self() {
    if (self_ == kNone) {
      if (!hashed_ && listed_ == kListed) to_hashed();
      self_ = count();
      if (hashed_) {
        keys_.push_back(Key{});
      } else {
        begin_[listed_] = end_[listed_] = 0;
        ++listed_;
      }
    }
    return self_;
  }
  uint32_t intern(TokenRange r) {
    if (r.end > buf_.size()) r.end = buf_.size();
    if (r.begin > r.end) r.begin = r.end;
    if (r.end - r.begin == 1 && buf_.is_ident(r.begin, "Self")) return self();
    if (!hashed_) {
      // The first keys are listed in the builder itself: no memory is
      // taken for them.
      if (listed_ < kListed) {
        for (uint32_t k = 0; k < listed_; ++k)
          if (k != self_ && same(TokenRange{begin_[k], end_[k]}, r)) return k;
        begin_[listed_] = r.begin;
        end_[listed_] = r.end;
        return listed_++;
      }
      to_hashed();
    }
    const uint64_t h = hash(r);
    if (2 * (keys_.size() + 1) > slots_.size()) rehash();
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const uint32_t slot = slots_[i];
      if (slot == 0) {
        keys_.push_back(Key{r, h});
        slots_[i] = count();
        return count() - 1;
      }
      const Key& k = keys_[slot - 1];
      if (k.hash == h && slot - 1 != self_ && same(k.range, r)) return slot - 1;
    }
  }
  KX_INLINE uint32_t count() const {
    return hashed_ ? static_cast<uint32_t>(keys_.size()) : listed_;
  }

 private:
  static constexpr uint32_t kListed = 8;
  struct Key {
    TokenRange range;
    uint64_t hash = 0;  // set once the keys are hashed
  };

  // From now on by hash: the keys listed so far go to the array, with
  // their hashes.
  void to_hashed() {
    Key* const keys = keys_.extend(listed_);
    for (uint32_t k = 0; k < listed_; ++k) {
      keys[k].range = TokenRange{begin_[k], end_[k]};
      keys[k].hash = k != self_ ? hash(keys[k].range) : 0;
    }
    hashed_ = true;
  }

  // Whether the punctuation at `i`, not the last of its range, is joined
  // to the token after it.
  KX_INLINE bool glued(uint32_t i) const {
    const Token& t = buf_[i];
    if (t.kind != TokenKind::Punct || t.spacing != Spacing::Joint) return false;
    const Token& n = buf_[i + 1];
    return n.kind == TokenKind::Punct || (t.ch == '\'' && n.kind == TokenKind::Ident);
  }
  uint64_t hash(TokenRange r) const {
    // FNV-1a over the kind and text (character, delimiter) of each token;
    // a joined punctuation mixes in one more byte.
    constexpr uint64_t kPrime = 1099511628211ull;
    uint64_t h = 1469598103934665603ull;
    const Token* const tokens = buf_.tokens.data();
    for (uint32_t i = r.begin; i < r.end; ++i) {
      const Token& t = tokens[i];
      h = (h ^ static_cast<uint64_t>(t.kind)) * kPrime;
      if (t.kind == TokenKind::Ident || t.kind == TokenKind::Literal) {
        const Slice text = buf_.text_of(t);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
        const size_t n = text.size();
        for (size_t k = 0; k < n; ++k) h = (h ^ p[k]) * kPrime;
      } else if (t.kind == TokenKind::Punct) {
        h = (h ^ static_cast<unsigned char>(t.ch)) * kPrime;
        if (i + 1 < r.end && glued(i)) h = (h ^ 0x80) * kPrime;
      } else {
        h = (h ^ static_cast<uint64_t>(t.delim)) * kPrime;
      }
    }
    return h ^ (h >> 29);
  }
  bool same(TokenRange a, TokenRange b) const {
    if (a.end - a.begin != b.end - b.begin) return false;
    const Token* const tokens = buf_.tokens.data();
    const char* const text = buf_.text.data();
    // Walked from the end: types that differ mostly differ in their last
    // name (`io::Error`, `fmt::Error`), behind a common path.
    const Token* const end = tokens + a.end;
    const Token* const first = tokens + a.begin;
    const Token* x = end;
    const Token* y = tokens + b.end;
    while (x != first) {
      --x;
      --y;
      if (x->kind != y->kind) return false;
      switch (x->kind) {
        case TokenKind::Ident:
        case TokenKind::Literal:
          // Texts of different lengths differ without being read; an
          // input token's text lies within the buffer's.
          if (x->text_len != y->text_len ||
              std::memcmp(text + x->text_off, text + y->text_off, x->text_len) != 0)
            return false;
          break;
        case TokenKind::Punct:
          // Two tokens of one character and spacing are glued alike when
          // the tokens after them are of one kind, which another step
          // compares anyway.
          if (x->ch != y->ch) return false;
          if (x->spacing != y->spacing && x + 1 != end &&
              (x[1].kind == TokenKind::Punct ||
               (x->ch == '\'' && x[1].kind == TokenKind::Ident)))
            return false;
          break;
        default:
          if (x->delim != y->delim) return false;
          break;
      }
    }
    return true;
  }
  void rehash() {
    const size_t n = slots_.empty() ? 16 : 2 * slots_.size();
    slots_ = ArenaVec<uint32_t>(buf_.arena);
    std::memset(slots_.extend(n), 0, n * sizeof(uint32_t));
    const size_t mask = n - 1;
    for (uint32_t k = 0; k < count(); ++k) {
      if (k == self_) continue;
      size_t i = keys_[k].hash & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = k + 1;
    }
  }

  const TokenBuffer& buf_;
  // The first keys' ranges, [begin_[k], end_[k]), until there are more
  // than kListed; left unset until used.
  uint32_t begin_[kListed];
  uint32_t end_[kListed];
  uint32_t listed_ = 0;
  bool hashed_ = false;     // the keys are in keys_, found through slots_
  ArenaVec<Key> keys_;
  ArenaVec<uint32_t> slots_;  // 1 + index into keys_, 0 for a free slot
  uint32_t self_ = kNone;
};

// Fills a model that the caller owns, so that the finished model is not
// moved again on its way out. Each step returns whether it succeeded; the
// first failure writes its error to `*error`.
class ModelBuilder {
 public:
  ModelBuilder(const TokenBuffer& buf, const syntax::Tree& tree, Model& model,
               Error* error)
      : buf_(buf), tree_(tree), d_(tree.decl), scope_(buf, tree.decl.generics),
        keys_(buf), model_(model), error_(error) {}

  bool build() {
    Model& m = model_;
    // An attribute list that is empty is not read at all.
    if (d_.attrs.begin < d_.attrs.end &&
        !get(buf_, tree_.attrs(d_), m.formats, m.attrs, error_, &m.deprecated))
      return false;
    m.ident = d_.ident;
    const Token* const tokens = buf_.tokens.data();
    const uint32_t size = buf_.size();
    const uint32_t head = d_.vis.valid() ? d_.vis : d_.keyword;
    m.head_span = head < size ? tokens[head].span : kCallSite;
    m.name_span = d_.ident < size ? tokens[d_.ident].span : kCallSite;
    m.range = d_.range;
    generics();
    const SpanId fallback = span_or(m.formats, m.attrs, kCallSite);
    if (d_.kind == syntax::DeriveInput::Kind::Struct) {
      Holder h = kBlankHolder;
      h.attrs = m.attrs;
      h.range = d_.range;
      m.fields.reserve(d_.fields.list.size());
      if (!fields(d_.fields, fallback, h)) return false;
      if (h.attrs.has_display() &&
          !expand_shorthand(buf_, m.formats, m.formats.displays[h.attrs.display],
                            m.fields.begin(), h.fields.size(), error_))
        return false;
      m.holders.push_back(h);
    } else {
      m.is_enum = true;
      m.holders.reserve(d_.variants.size());
      const syntax::View<syntax::Variant> variants = tree_.variants();
      const syntax::Variant* const end = variants.end();
      // The variants' fields follow each other in the tree, in order: room
      // for all of them is the run from the first variant's to the last
      // one's end. (Only room: fields() takes what it writes.)
      const syntax::Variant* const v0 = variants.begin();
      if (v0 != end && end[-1].fields.list.end > v0->fields.list.begin)
        m.fields.reserve(end[-1].fields.list.end - v0->fields.list.begin);
      // Each variant may get its own display, beside the enum's.
      if (!d_.variants.empty()) m.formats.displays.reserve(d_.variants.size() + 1);
      const bool enum_display = m.attrs.display != kNone;
      for (const syntax::Variant* v = variants.begin(); v != end; ++v) {
        // Written in place (the holders were reserved); a failure drops the
        // whole model.
        Holder& h = *m.holders.extend(1);
        h = kBlankHolder;
        if (v->attrs.begin < v->attrs.end &&
            !get(buf_, tree_.attrs(v->attrs), m.formats, h.attrs, error_))
          return false;
        h.ident = v->ident;
        h.range = v->range;
        // span_or of the variant's attributes.
        SpanId own = fallback;
        if (h.attrs.display != kNone)
          own = m.formats.displays[h.attrs.display].literal_span;
        else if (h.attrs.transparent.present)
          own = h.attrs.transparent.span;
        if (!fields(v->fields, own, h)) return false;
        // Attributes of the enum reach the variants that lack their own;
        // each variant rewrites its own copy of the enum's display.
        if (h.attrs.display == kNone && enum_display) {
          const Display inherited = m.formats.displays[m.attrs.display];
          h.attrs.display = static_cast<uint32_t>(m.formats.displays.size());
          m.formats.displays.push_back(inherited);
        }
        // The shorthand rewrites the holder's display in place: it adds
        // records beside the displays but never a display.
        if (h.attrs.display != kNone) {
          if (!expand_shorthand(buf_, m.formats, m.formats.displays[h.attrs.display],
                                m.fields.begin() + h.fields.begin, h.fields.end - h.fields.begin,
                                error_))
            return false;
        } else if (!h.attrs.transparent.present) {
          h.attrs.transparent = m.attrs.transparent;
        }
      }
    }
    m.key_count = keys_.count();
    return true;
  }

 private:
  void generics() {
    Generics& g = model_.generics;
    const syntax::Generics& sg = d_.generics;
    g.where_kw = sg.where_clause.where_kw;
    g.predicates = sg.where_clause.predicates;
    g.trailing_comma = sg.where_clause.trailing_comma;
    if (sg.params.empty()) return;  // most declarations have no parameters
    for (int pass = 0; pass < 2; ++pass) {
      for (const syntax::GenericParam& p : sg.params) {
        const bool lifetime = p.kind == syntax::GenericParam::Kind::Lifetime;
        if (lifetime != (pass == 0)) continue;
        g.impl_params.push_back(p.no_default);
        g.type_params.push_back(p.name);
      }
    }
    g.has_type_param = sg.has_type_param();
    if (g.has_type_param) model_.self_key = keys_.self();
  }

  // The holder's fields, written in place all at once (a failure drops the
  // whole model), with the run they take and whether any is attributed,
  // and each field's type facts.
  bool fields(const syntax::Fields& list, SpanId fallback, Holder& h) {
    ArenaVec<Field>& out = model_.fields;
    const uint32_t begin = static_cast<uint32_t>(out.size());
    const uint32_t count = list.list.size();
    h.fields = IndexRange{begin, begin + count};
    if (count == 0) return true;
    const syntax::Tree& tree = tree_;
    const TokenBuffer& buf = buf_;
    const syntax::Field* f = tree.fields(list).begin();
    const Token* const tokens = buf.tokens.data();
    const uint32_t size = buf.size();
    const syntax::TypeNode* const types = tree.type_data();
    const syntax::PathSegment* const segments = tree.segment_data();
    const bool any_param = scope_.any();
    Field* field = out.extend(count);
    for (uint32_t position = 0; position < count; ++position, ++f, ++field) {
      *field = kBlankField;
      // Most fields carry no attribute at all.
      if (f->attrs.begin < f->attrs.end) {
        if (!get(buf, tree.attrs(f->attrs), model_.formats, field->attrs, error_,
                 &field->deprecated))
          return false;
        h.attributed_fields = true;
        const Attrs& a = field->attrs;
        const uint32_t index = begin + position;
        if (a.from.present && h.first_from == kNone) h.first_from = index;
        if ((a.from.present || a.source.present) && h.first_marked_source == kNone)
          h.first_marked_source = index;
        if (a.backtrace.present && h.first_marked_backtrace == kNone)
          h.first_marked_backtrace = index;
      }
      field->range = f->range;
      if (f->ident.id != kNone) {
        const Token& ident = tokens[f->ident.id];
        field->member.named = true;
        field->member.ident = f->ident;
        field->member.span = ident.span;
        // The text is read only for a name of the right length.
        if (ident.kind == TokenKind::Ident && ident.text_len == 6 &&
            spells(buf, ident, "source")) {
          field->source_name = true;
          if (h.first_named_source == kNone) h.first_named_source = begin + position;
        }
      } else {
        field->member.index = position;
        field->member.span = fallback;
      }

      // The type's facts. The type inside fragment groups, its last path
      // segment and that segment's name, looked up once for the questions
      // below.
      TypeFacts& t = field->ty;
      const syntax::TypeId id = f->ty;
      const syntax::TypeNode& written = types[id.id];
      syntax::TypeId bare_id = id;
      const syntax::TypeNode* bare = &written;
      if (written.kind == syntax::TypeKind::Group) {
        bare_id = tree.unwrap_group(id);
        bare = types + bare_id.id;
      }
      const syntax::PathSegment* last = nullptr;
      const Token* ident = nullptr;
      if (bare->kind == syntax::TypeKind::Path && bare->list_end > bare->list_begin) {
        last = segments + (bare->list_end - 1);
        const uint32_t i = last->ident;
        if (i < size && tokens[i].kind == TokenKind::Ident) ident = tokens + i;
      }
      t.written = written.range;
      t.range = bare->range;
      // Only `Option` and `Backtrace` mean something here; the length of the
      // name picks which one it may be, and only then is its text read.
      syntax::TypeId inner{kNone};
      if (ident != nullptr && ident->text_len == 6 && spells(buf, *ident, "Option"))
        inner = option_parameter(tree, *last);
      else if (ident != nullptr && ident->text_len == 9 && spells(buf, *ident, "Backtrace") &&
               is_backtrace_segment(*last)) {
        t.backtrace = true;
        if (h.first_typed_backtrace == kNone) h.first_typed_backtrace = begin + position;
      }
      if (inner.valid()) {
        t.option = true;
        const syntax::TypeRef in{&tree, inner};
        t.unoptional = in.unwrap_group().range();
        t.unoptional_span = type_span(buf, in.range(), last_segment(in));
      } else {
        t.unoptional = t.range;
        // A path type outside any group is its own bare type, whose last
        // segment (and its identifier) is at hand; a group is shown by its
        // own first token.
        if (t.written.begin >= t.written.end) {
          t.unoptional_span = kCallSite;
        } else if (written.kind == syntax::TypeKind::Path && ident != nullptr) {
          t.unoptional_span = ident->span;
        } else {
          t.unoptional_span = type_span(buf, t.written,
                                        written.kind == syntax::TypeKind::Path ? last : nullptr);
        }
      }
      const bool from = field->attrs.from.present;
      // Only a reference or a path with angle-bracketed arguments can
      // borrow.
      if ((from || field->attrs.source.present) &&
          (bare->kind == syntax::TypeKind::Reference ||
           (last != nullptr && last->args == syntax::PathSegment::Args::Angle)))
        t.non_static_lifetime =
            non_static_lifetime_in(buf, syntax::TypeRef{&tree, bare_id}, last);
      // Most declarations have no type parameter, and then no type mentions
      // one.
      if (any_param) {
        t.mentions_param = scope_.intersects(syntax::TypeRef{&tree, id});
        if (t.mentions_param) {
          t.key = keys_.intern(t.range);
          t.unoptional_key = keys_.intern(t.unoptional);
          continue;
        }
      }
      if (from && model_.is_enum) t.key = keys_.intern(t.range);
    }
    return true;
  }

  const TokenBuffer& buf_;
  const syntax::Tree& tree_;
  const syntax::DeriveInput& d_;
  ParamsInScope scope_;
  Keys keys_;
  Model& model_;
  Error* error_;
};

}  // namespace

bool same_member(const TokenBuffer& buf, const Member& a, const Member& b) {
  if (a.named != b.named) return false;
  if (a.named) return buf.text_of(a.ident) == buf.text_of(b.ident);
  return a.index == b.index;
}

Maybe<SpanId> span(const DisplayRecords& formats, const Attrs& attrs) {
  if (attrs.has_display()) return formats.displays[attrs.display].literal_span;
  if (attrs.transparent) return attrs.transparent.span;
  return none;
}

Result<Model> from_syn(const TokenBuffer& buf, const syntax::Tree& tree) {
  // Built in place inside the result; a single return of it lets the
  // compiler hand that very object to the caller.
  Result<Model> out(in_place, buf.arena);
  if (tree.decl.kind == syntax::DeriveInput::Kind::Union) {
    out = Result<Model>(error_over(buf, tree.decl.range, msg::kUnion));
  } else {
    Error error;
    if (!ModelBuilder(buf, tree, *out, &error).build())
      out = Result<Model>(kestrix::move(error));
  }
  return out;
}

// The parser stops at syntax::kMaxDepth nested types, so this recursion is
// bounded by the tree it walks.
bool contains_non_static_lifetime(const TokenBuffer& buf,
                                  syntax::TypeRef written) {
  const syntax::TypeRef ty = written.unwrap_group();
  return non_static_lifetime_in(buf, ty, last_segment(ty));
}

namespace {

bool non_static_lifetime_in(const TokenBuffer& buf, syntax::TypeRef ty,
                            const syntax::PathSegment* last_of_path) {
  switch (ty.kind()) {
    case syntax::TypeKind::Path: {
      if (last_of_path == nullptr) return false;
      const syntax::PathSegment& last = *last_of_path;
      if (last.args != syntax::PathSegment::Args::Angle) return false;
      for (const syntax::GenericArg& arg : ty.args(last)) {
        switch (arg.kind) {
          case syntax::GenericArg::Kind::Type:
            if (arg.type.valid() &&
                contains_non_static_lifetime(buf, ty.at(arg.type)))
              return true;
            break;
          case syntax::GenericArg::Kind::Lifetime:
            if (arg.lifetime_ident.valid() &&
                !is_static(buf, arg.lifetime_ident))
              return true;
            break;
          default:
            break;
        }
      }
      return false;
    }
    case syntax::TypeKind::Reference:
      return ty.node().lifetime_ident.valid() &&
             !is_static(buf, ty.node().lifetime_ident);
    default:
      return false;
  }
}

const syntax::PathSegment* last_segment(syntax::TypeRef bare) {
  if (bare.kind() != syntax::TypeKind::Path) return nullptr;
  const syntax::View<syntax::PathSegment> segments = bare.segments();
  return segments.empty() ? nullptr : &segments.back();
}

bool is_backtrace_segment(const syntax::PathSegment& last) {
  switch (last.args) {
    case syntax::PathSegment::Args::None:
      return true;
    case syntax::PathSegment::Args::Angle:
      return last.angle.empty();
    case syntax::PathSegment::Args::Paren:
      return false;
  }
  return false;
}

syntax::TypeId option_parameter(const syntax::Tree& tree, const syntax::PathSegment& last) {
  if (last.args != syntax::PathSegment::Args::Angle || last.angle.size() != 1)
    return syntax::TypeId{kNone};
  const syntax::GenericArg& arg = tree.args(last).front();
  return arg.kind == syntax::GenericArg::Kind::Type ? arg.type : syntax::TypeId{kNone};
}

}  // namespace

}  // namespace kestrix::ast
