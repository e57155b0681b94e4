// The one emitter: writes the implementations of a model by its plan, in
// order, straight into one builder. A struct is the one-holder case of the
// code that writes enum variants; where the two shapes differ (a struct
// reads its fields through `self.`, a variant binds them in a match arm),
// the holder's shape picks the form.

#include "expand/expand.h"
#include "generics.h"
#include "syntax/builder.h"

// The token tables of every KX_RUST text below (scripts/gen-templates).
#include "expand/templates.inc"

namespace kestrix {
namespace {

using Show = HolderPlan::Show;

// `_<n>`: the name a pattern binds an unnamed field to, and what `.<n>`
// becomes in display arguments; spelled without a heap buffer.
class IndexName {
 public:
  explicit IndexName(uint32_t n) {
    text_[0] = '_';
    len_ = 1 + static_cast<uint32_t>(decimal_digits(n, text_ + 1));
  }
  Slice slice() const { return Slice(text_, len_); }

 private:
  char text_[21];
  uint32_t len_ = 0;
};

class Emitter {
 public:
  Emitter(const TokenBuffer& buf, const ast::Model& m, const Plan& plan,
          HostCaps host)
      : buf_(buf),
        m_(m),
        plan_(plan),
        host_(host),
        generic_(!m.generics.impl_params.empty() || !m.generics.type_params.empty() ||
                 !m.generics.predicates.empty()),
        b_(&buf),
        paths_(buf.arena) {
    b_.use_pool(&kTemplatePool);
  }

  Own<Output> run() {
    // Room for the output at once, so that it is not copied as it grows:
    // about a hundred tokens for the implementations' frame and per
    // holder, a few per field, and two or three bytes of text per token.
    // The templates' text comes in one piece with the first of them.
    const size_t tokens = 160 + 96 * m_.holders.size() + 4 * m_.fields.size();
    b_.reserve(tokens, 3 * tokens + kTemplatePool.len);
    // An enum without variants has no paths (and an empty array no memory).
    if (m_.is_enum && !m_.holders.empty()) {
      const size_t n = 2 * m_.holders.size();
      memset(paths_.extend(n), 0xff, n * sizeof(uint32_t));  // kNone: none written yet
    }
    error_impl();
    if (plan_.display) display_impl();
    for (uint32_t k = 0; k < m_.holders.size(); ++k)
      if (plan_.holders[k].from != kNone) from_impl(k);
    return b_.finish();
  }

 private:
  const ast::Field& field(uint32_t i) const { return m_.fields[i]; }
  const ast::Field* first_field(const ast::Holder& h) const {
    return h.fields.empty() ? nullptr : &m_.fields[h.fields.begin];
  }

  // --- pieces -------------------------------------------------------------

  // A named member as its identifier, an unnamed one as an unsuffixed
  // integer at its span.
  void member(const ast::Member& m) {
    if (m.named)
      b_.copy_tree(m.ident);
    else
      b_.integer(m.index, m.span);
  }
  // The binding a pattern gives a member: its name, or `_0`; the first
  // ten of those are spelled from one text.
  void binding(const ast::Member& m) {
    if (m.named) {
      member(m);
    } else if (m.index < 10) {
      b_.ident(Slice(&"_0_1_2_3_4_5_6_7_8_9"[2 * m.index], 2), m.span);
    } else {
      b_.ident(IndexName(m.index).slice(), m.span);
    }
  }

  // The holder's field when it has one, unnamed, or null.
  KX_INLINE const ast::Field* sole_unnamed(const ast::Holder& h) const {
    if (h.fields.size() != 1) return nullptr;
    const ast::Field& f = m_.fields[h.fields.begin];
    return !f.member.named && f.member.index == 0 ? &f : nullptr;
  }

  // `{ a, b }`, `(_0, _1)`, or `{}` without fields.
  void fields_pat(const ast::Holder& h) {
    fields_open(h);
    b_.close();
  }

  // `{ a, b` or `(_0, _1`, or `{` without fields: the pattern without its
  // close, which the caller writes; whether its delimiter is a brace.
  bool fields_open(const ast::Holder& h) {
    const ast::Field* const first = first_field(h);
    const bool brace = first == nullptr || first->member.named;
    b_.open(brace ? Delim::Brace : Delim::Paren);
    if (first == nullptr) return brace;
    for (const ast::Field *f = first, *const last = first + h.fields.size(); f != last; ++f) {
      if (f != first) b_.punct(',');
      binding(f->member);
    }
    return brace;
  }

  // `{ member: rest }`, the pattern of a match arm that binds one field.
  void bind(const ast::Member& m, const PooledTemplate& rest) {
    b_.open(Delim::Brace);
    member(m);
    b_.rust(rest);
    b_.close();
  }

  // `Enum::Variant`
  // Written once for each variant, and after that as a copy of the
  // records written then, which is cheaper than copying the names again.
  void variant_path(uint32_t k) {
    uint32_t* const at = &paths_[2 * k];
    if (at[0] != kNone) {
      b_.repeat(at[0], at[1]);
      return;
    }
    at[0] = b_.size();
    b_.copy_path(m_.ident, m_.holders[k].ident);
    at[1] = b_.size();
  }

  // `automatically_derived` marks the implementation as derive output, as
  // the built-in derives do: lints about the user's declaration (a
  // deprecated type, a lifetime named once) then leave the copies of it
  // alone. Where the type or a field it reads is deprecated, the
  // implementation allows the lint.
  void impl_prefix() {
    if (plan_.deprecated) {
      b_.rust(KX_RUST("#[automatically_derived] #[allow(unused_qualifications, deprecated)] impl"));
    } else {
      b_.rust(KX_RUST("#[automatically_derived] #[allow(unused_qualifications)] impl"));
    }
  }
  // The prefix, the impl's parameters and `trait`, the path of the trait
  // that follows them; without parameters, in one piece, `plain` or
  // `deprecated` (the prefix of each followed by the trait).
  void impl_head(const PooledTemplate& plain, const PooledTemplate& deprecated,
                 const PooledTemplate& trait) {
    if (m_.generics.impl_params.empty()) {
      b_.rust(plan_.deprecated ? deprecated : plain);
      return;
    }
    impl_prefix();
    params(m_.generics.impl_params);
    b_.rust(trait);
  }

  // `<…>` of the given parameter ranges; nothing at all when there are none.
  void params(const ArenaVec<TokenRange>& ranges) {
    if (ranges.empty()) return;
    b_.punct('<');
    for (size_t i = 0; i < ranges.size(); ++i) {
      if (i > 0) b_.punct(',');
      b_.copy(ranges[i]);
    }
    b_.punct('>');
  }

  void where_keyword() {
    if (m_.generics.where_kw != kNone)
      b_.copy_tree(m_.generics.where_kw);
    else
      b_.ident("where");
  }

  // The declared where clause, then the inferred predicates; nothing when
  // there are none at all.
  void where_clause(const InferredBounds* bounds) {
    const ast::Generics& g = m_.generics;
    const bool declared = !g.predicates.empty();
    const bool inferred = bounds != nullptr && !bounds->empty();
    if (!declared && !inferred) return;
    where_keyword();
    b_.copy(g.predicates);
    if (!inferred) return;
    bool need_comma = declared && !g.trailing_comma;
    for (const InferredBounds::Entry& e : bounds->entries()) {
      if (need_comma) b_.punct(',');
      if (e.key == m_.self_key)
        b_.rust(KX_RUST("Self"));
      else
        b_.copy(e.ty);
      b_.punct(':');
      for (uint8_t k = 0; k < e.count; ++k) {
        if (k > 0) b_.punct('+');
        bound(e.order[k]);
      }
      need_comma = true;
    }
  }

  void bound(Bound bd) {
    switch (bd) {
      case Bound::Error:
        b_.rust(KX_RUST("std::error::Error"));
        return;
      case Bound::ErrorStatic:
        b_.rust(KX_RUST("std::error::Error + 'static"));
        return;
      default:
        b_.rust(KX_RUST("::core::fmt::"));
        b_.ident(trait_name(static_cast<Trait>(bd)));
        return;
    }
  }

  // --- the Error implementation -------------------------------------------

  void error_impl() {
    InferredBounds bounds(m_.key_count, buf_.arena);
    // Without a type parameter no field's type mentions one, and no bound
    // is inferred.
    if (m_.generics.has_type_param) {
      for (uint32_t k = 0; k < m_.holders.size(); ++k) {
        const HolderPlan& p = plan_.holders[k];
        if (p.forwards_source) {
          const ast::Field& f = *first_field(m_.holders[k]);
          if (f.ty.mentions_param) bounds.insert(f.ty.key, f.ty.range, Bound::Error);
        } else if (p.source != kNone) {
          const ast::Field& f = field(p.source);
          if (f.ty.mentions_param)
            bounds.insert(f.ty.unoptional_key, f.ty.unoptional, Bound::ErrorStatic);
        }
      }
      bounds.insert(m_.self_key, TokenRange{}, Bound::Debug);
      bounds.insert(m_.self_key, TokenRange{}, Bound::Display);
    }
    impl_prefix();
    if (generic_) params(m_.generics.impl_params);
    // "std::error::" at the visibility or the keyword, "Error" at the
    // name, so that diagnostics about the trait point at the declaration
    // head.
    if (m_.has_head) {
      // `std::error::` is six records.
      const Builder::SpanRun runs[] = {{6, m_.head_span}, {7, m_.name_span}};
      b_.rust(KX_RUST("std::error::Error for"), runs, 2);
    } else {
      b_.rust(KX_RUST("for"));
    }
    b_.copy_tree(m_.ident);
    if (generic_) {
      params(m_.generics.type_params);
      where_clause(&bounds);
    }
    // The last method closes the implementation with its own closes.
    const bool provide = host_.provide && plan_.any_backtrace;
    if (plan_.any_source && m_.is_enum) {
      // The implementation's brace, the source method's head and its
      // match in one piece.
      b_.rust(KX_RUST("{ fn source(&self) -> ::core::option::Option<&(dyn "
                      "std::error::Error + 'static)> { "
                      "use kestrix::__private::AsDynError; #[allow(deprecated)] match self {"));
      arms(&Emitter::source_body, !provide);
    } else {
      b_.rust(KX_RUST("{"));
      if (plan_.any_source) source_method(!provide);
    }
    if (provide) provide_method();
    if (!plan_.any_source && !provide) b_.rust(KX_RUST("}"));
  }

  // The rest of a method: the struct's body, or a match over self with
  // one arm per variant, each after the variant's path; then the
  // implementation's close too when the method is the `last`.
  void per_holder(void (Emitter::*body)(const ast::Holder&, const HolderPlan&), bool last) {
    if (!m_.is_enum) {
      (this->*body)(m_.holders[0], plan_.holders[0]);
      b_.rust(last ? KX_RUST("} }") : KX_RUST("}"));
      return;
    }
    b_.rust(KX_RUST("#[allow(deprecated)] match self {"));
    arms(body, last);
  }
  // The match's arms, each after the variant's path, and its closes.
  void arms(void (Emitter::*body)(const ast::Holder&, const HolderPlan&), bool last) {
    const ast::Holder* const holders = m_.holders.begin();
    const HolderPlan* const plans = plan_.holders.begin();
    for (uint32_t k = 0, e = static_cast<uint32_t>(m_.holders.size()); k != e; ++k) {
      variant_path(k);
      (this->*body)(holders[k], plans[k]);
    }
    b_.rust(last ? KX_RUST("} } }") : KX_RUST("} }"));
  }

  void source_method(bool last) {
    b_.rust(KX_RUST("fn source(&self) -> ::core::option::Option<&(dyn "
            "std::error::Error + 'static)> { "
            "use kestrix::__private::AsDynError;"));
    per_holder(&Emitter::source_body, last);
  }

  // The expression `source` returns: the struct's, or one match arm.
  void source_body(const ast::Holder& h, const HolderPlan& p) {
    const bool arm = m_.is_enum;
    if (p.forwards_source) {
      const ast::Field& f = *first_field(h);
      const SpanId ks = h.attrs.transparent.span;
      if (arm) {
        // The pattern's close and the arrow are one template with the rest.
        // `: transparent } =>` is five records, the call twenty, at the
        // attribute's span; an unnamed field's `{0`, at its span, is in
        // the same template.
        if (!f.member.named && f.member.index == 0) {
          const Builder::SpanRun runs[] = {
              {1, kCallSite}, {2, f.member.span}, {7, kCallSite}, {27, ks}};
          b_.rust(KX_RUST("{0: transparent } => "
                          "std::error::Error::source((*transparent).as_dyn_error()),"),
                  runs, 4);
          return;
        }
        b_.open(Delim::Brace);
        member(f.member);
        const Builder::SpanRun runs[] = {{5, kCallSite}, {25, ks}};
        b_.rust(KX_RUST(": transparent } => "
                        "std::error::Error::source((*transparent).as_dyn_error()),"),
                runs, 2);
      } else {
        b_.rust(KX_RUST("std::error::Error::source(self."), ks);
        member(f.member);
        b_.rust(KX_RUST(".as_dyn_error())"), ks);
      }
      return;
    }
    if (p.source == kNone) {
      if (arm) b_.rust(KX_RUST("{..} => ::core::option::Option::None,"));
      return;
    }
    // The method is called on the field itself, not on a reference to it,
    // so that a field that is no error is reported by its own type.
    const ast::Field& s = field(p.source);
    const SpanId ss = p.source_span;
    if (arm) {
      if (!s.ty.option && !s.member.named && s.member.index == 0) {
        // The whole arm, the field's `0` at its span and the call of
        // `.as_dyn_error()` at the source's, in one template.
        const Builder::SpanRun runs[] = {
            {1, kCallSite}, {2, s.member.span}, {27, kCallSite}, {31, ss}};
        b_.rust(KX_RUST("{0: source, .. } => ::core::option::Option::Some((*source).as_dyn_error()),"),
                runs, 4);
        return;
      }
      // The pattern's close and the arrow are one template with the rest.
      b_.open(Delim::Brace);
      member(s.member);
      if (s.ty.option) {
        b_.rust(KX_RUST(": source, .. } => ::core::option::Option::Some((*source"));
        b_.rust(KX_RUST(".as_ref()?"), s.member.span);
        b_.rust(KX_RUST(")"));
        b_.rust(KX_RUST(".as_dyn_error()"), ss);
        b_.rust(KX_RUST("),"));
      } else {
        // The call of `.as_dyn_error()`, four records after the first 25,
        // at the source's span.
        const Builder::SpanRun runs[] = {{25, kCallSite}, {29, ss}};
        b_.rust(KX_RUST(": source, .. } => ::core::option::Option::Some((*source).as_dyn_error()),"),
                runs, 2);
      }
      return;
    }
    b_.rust(KX_RUST("::core::option::Option::Some("));
    if (s.ty.option)
      b_.rust(KX_RUST("(*self."), ss);
    else
      b_.rust(KX_RUST("self."), ss);
    member(s.member);
    if (s.ty.option) {
      b_.rust(KX_RUST(".as_ref()?"), s.member.span);
      b_.rust(KX_RUST(")"), ss);
    }
    b_.rust(KX_RUST(".as_dyn_error()"), ss);
    b_.rust(KX_RUST(")"));
  }

  void provide_method() {
    b_.rust(KX_RUST("fn provide<'_request>(&'_request self, request: &mut "
            "std::error::Request<'_request>) {"));
    per_holder(&Emitter::provide_body, true);
  }

  // The struct's provide: the source first, then its own backtrace unless
  // the source is it; a variant's provide arm.
  void provide_body(const ast::Holder&, const HolderPlan& p) {
    if (m_.is_enum) {
      provide_arm(p);
      return;
    }
    const ast::Field& bt = field(p.backtrace);
    if (p.source == kNone) {
      offer_own_backtrace(bt);
      return;
    }
    const ast::Field& s = field(p.source);
    b_.rust(KX_RUST("use kestrix::__private::KestrixProvide;"));
    const SpanId ms = s.member.span;
    if (s.ty.option) {
      b_.rust(KX_RUST("if let ::core::option::Option::Some(source) = &self."), ms);
      member(s.member);
      b_.rust(KX_RUST("{ source.kestrix_provide("), ms);
      b_.ident("request");
      b_.rust(KX_RUST("); }"), ms);
    } else {
      b_.rust(KX_RUST("self."), ms);
      member(s.member);
      b_.rust(KX_RUST(".kestrix_provide("), ms);
      b_.ident("request");
      b_.rust(KX_RUST(");"), ms);
    }
    if (!p.backtrace_is_source) offer_own_backtrace(bt);
  }

  // Offers the struct's own backtrace field to the request. The argument
  // stands at the field's type, where a field that is no backtrace is
  // reported.
  void offer_own_backtrace(const ast::Field& bt) {
    const SpanId ts = bt.ty.unoptional_span;
    if (bt.ty.option) {
      b_.rust(KX_RUST("if let ::core::option::Option::Some(backtrace) = &self."));
      member(bt.member);
      b_.rust(KX_RUST("{ request.provide_ref::<std::backtrace::Backtrace>("));
      b_.ident("backtrace", ts);
      b_.rust(KX_RUST("); }"));
    } else {
      b_.rust(KX_RUST("request.provide_ref::<std::backtrace::Backtrace>("));
      b_.rust(KX_RUST("&self."), ts);
      member(bt.member);
      b_.rust(KX_RUST(");"));
    }
  }

  void provide_arm(const HolderPlan& p) {
    if (p.backtrace == kNone) {
      b_.rust(KX_RUST("{..} => {}"));
      return;
    }
    const ast::Field& bt = field(p.backtrace);
    if (p.source != kNone && p.backtrace_by_type) {
      // A backtrace by its type: ask the source first, then offer ours.
      const ast::Field& s = field(p.source);
      b_.open(Delim::Brace);
      member(bt.member);
      b_.rust(KX_RUST(": backtrace,"));
      member(s.member);
      b_.rust(KX_RUST(": source, .."));
      b_.close();
      b_.rust(KX_RUST("=> { use kestrix::__private::KestrixProvide;"));
      source_provide(s, s.member.span);
      self_provide(bt);
      b_.rust(KX_RUST("}"));
      return;
    }
    if (p.source != kNone && p.backtrace_is_source) {
      // The source is the backtrace: it provides its own.
      bind(bt.member, KX_RUST(": source, .."));
      b_.rust(KX_RUST("=> { use kestrix::__private::KestrixProvide;"));
      source_provide(field(p.source), bt.member.span);
      b_.rust(KX_RUST("}"));
      return;
    }
    bind(bt.member, KX_RUST(": backtrace, .."));
    b_.rust(KX_RUST("=> {"));
    self_provide(bt);
    b_.rust(KX_RUST("}"));
  }

  // The bound source's provide call, at `span` except for the binding
  // `source` and the request.
  void source_provide(const ast::Field& s, SpanId span) {
    if (s.ty.option) {
      b_.rust(KX_RUST("if let ::core::option::Option::Some(source) ="), span);
      b_.ident("source");
      b_.rust(KX_RUST("{ source.kestrix_provide("), span);
      b_.ident("request");
      b_.rust(KX_RUST("); }"), span);
    } else {
      b_.ident("source");
      b_.rust(KX_RUST(".kestrix_provide("), span);
      b_.ident("request");
      b_.rust(KX_RUST(");"), span);
    }
  }

  // Offers the variant's bound backtrace; the argument stands at the
  // field's type, where a field that is no backtrace is reported.
  void self_provide(const ast::Field& bt) {
    if (bt.ty.option)
      b_.rust(KX_RUST("if let ::core::option::Option::Some(backtrace) = backtrace {"));
    b_.rust(KX_RUST("request.provide_ref::<std::backtrace::Backtrace>("));
    b_.ident("backtrace", bt.ty.unoptional_span);
    b_.rust(KX_RUST(");"));
    if (bt.ty.option) b_.rust(KX_RUST("}"));
  }

  // --- the Display implementation -----------------------------------------

  // For each (position, trait) pair whose field's type mentions a type
  // parameter, that type with the trait as its bound.
  void display_bounds(InferredBounds& bounds, const ast::Holder& h,
                      const FieldBound* first, const FieldBound* last) {
    for (const FieldBound* fb = first; fb != last; ++fb) {
      if (fb->first >= h.fields.size()) continue;
      const ast::Field& f = field(h.fields.begin + fb->first);
      if (!f.ty.mentions_param) continue;
      bounds.insert(f.ty.key, f.ty.range, bound_of(fb->second));
    }
  }

  void display_impl() {
    InferredBounds bounds(m_.key_count, buf_.arena);
    const FieldBound one_field{0, Trait::Display};
    // Without a type parameter no field's type mentions one.
    const uint32_t e = m_.generics.has_type_param ? static_cast<uint32_t>(m_.holders.size()) : 0;
    for (uint32_t k = 0; k < e; ++k) {
      const ast::Holder& h = m_.holders[k];
      switch (plan_.holders[k].show) {
        case Show::Format: {
          const Display& d = m_.formats.displays[h.attrs.display];
          const FieldBound* all = m_.formats.bounds.begin();
          display_bounds(bounds, h, all + d.bounds.begin, all + d.bounds.end);
          break;
        }
        case Show::Transparent:
          display_bounds(bounds, h, &one_field, &one_field + 1);
          break;
        case Show::Nothing:
          break;
      }
    }
    impl_head(KX_RUST("#[automatically_derived] #[allow(unused_qualifications)] impl "
                      "::core::fmt::Display for"),
              KX_RUST("#[automatically_derived] #[allow(unused_qualifications, deprecated)] "
                      "impl ::core::fmt::Display for"),
              KX_RUST("::core::fmt::Display for"));
    b_.copy_tree(m_.ident);
    if (generic_) {
      params(m_.generics.type_params);
      where_clause(&bounds);
    }
    if (!m_.is_enum) {
      b_.rust(KX_RUST("{ #[allow(clippy::used_underscore_binding)] fn fmt(&self, "
              "__formatter: &mut ::core::fmt::Formatter) -> "
              "::core::fmt::Result {"));
      display_body(m_.holders[0], plan_.holders[0]);
      b_.rust(KX_RUST("} }"));
      return;
    }
    if (plan_.as_display && !m_.holders.empty()) {
      // The usual head, with arguments to show, as one template.
      b_.rust(KX_RUST("{ fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> "
              "::core::fmt::Result { use kestrix::__private::AsDisplay as _; "
              "#[allow(unused_variables, deprecated, clippy::used_underscore_binding)] "
              "match self {"));
    } else {
      b_.rust(KX_RUST("{ fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> "
              "::core::fmt::Result {"));
      use_as_display();
      b_.rust(KX_RUST("#[allow(unused_variables, deprecated, "
              "clippy::used_underscore_binding)] match"));
      if (m_.holders.empty()) b_.punct('*');
      b_.rust(KX_RUST("self {"));
    }
    const ast::Holder* const holders = m_.holders.begin();
    const HolderPlan* const plans = plan_.holders.begin();
    for (uint32_t k = 0, e = static_cast<uint32_t>(m_.holders.size()); k != e; ++k) {
      const ast::Holder& h = holders[k];
      const HolderPlan& p = plans[k];
      variant_path(k);
      // A variant of one unnamed field binds `_0`, at the field's span;
      // its pattern is one template with the arrow and the call's head,
      // or with the whole arm when it shows the field.
      const ast::Field* only = sole_unnamed(h);
      if (only != nullptr && p.show == Show::Transparent) {
        const SpanId ms = only->member.span;
        const Builder::SpanRun runs[] = {{1, kCallSite}, {2, ms}, {18, kCallSite}, {19, ms}};
        b_.rust(KX_RUST("(_0) => ::core::fmt::Display::fmt(_0, __formatter),"), runs, 4);
        continue;
      }
      if (p.show == Show::Format) {
        // The pattern's close, the arrow and the call's head in one piece,
        // and the call's close with the arm's comma.
        if (only != nullptr) {
          const Builder::SpanRun runs[] = {{1, kCallSite}, {2, only->member.span}};
          b_.rust(KX_RUST("(_0) => ::core::write!(__formatter,"), runs, 2);
        } else if (fields_open(h))
          b_.rust(KX_RUST("} => ::core::write!(__formatter,"));
        else
          b_.rust(KX_RUST(") => ::core::write!(__formatter,"));
        write_format(m_.formats.displays[h.attrs.display]);
        b_.rust(KX_RUST("),"));
        continue;
      }
      fields_pat(h);
      b_.rust(KX_RUST("=>"));
      display_body(h, p);
      b_.punct(',');
    }
    b_.rust(KX_RUST("} } }"));
  }

  void use_as_display() {
    if (plan_.as_display) b_.rust(KX_RUST("use kestrix::__private::AsDisplay as _;"));
  }

  // The struct's statements of `fmt`, or one arm's expression.
  void display_body(const ast::Holder& h, const HolderPlan& p) {
    const bool arm = m_.is_enum;
    switch (p.show) {
      case Show::Format: {
        if (!arm) {
          use_as_display();
          b_.rust(KX_RUST("#[allow(unused_variables, deprecated)] let Self"));
          fields_pat(h);
          b_.rust(KX_RUST("= self;"));
        }
        write_display(m_.formats.displays[h.attrs.display]);
        return;
      }
      case Show::Transparent: {
        const ast::Member& m = first_field(h)->member;
        if (arm) {
          b_.rust(KX_RUST("::core::fmt::Display::fmt("));
          binding(m);
        } else {
          b_.rust(KX_RUST("::core::fmt::Display::fmt(&self."));
          member(m);
        }
        b_.rust(KX_RUST(", __formatter)"));
        return;
      }
      case Show::Nothing:
        // Validation never lets such a variant reach a Display
        // implementation.
        if (arm) b_.rust(KX_RUST("::core::fmt::Result::Ok(())"));
        return;
    }
  }

  // "::core::write!(__formatter, <literal> <arguments>)": the literal as
  // the input's token while its text is unchanged.
  void write_display(const Display& d) {
    b_.rust(KX_RUST("::core::write!(__formatter,"));
    write_format(d);
    b_.close();
  }
  // The call's literal and arguments.
  void write_format(const Display& d) {
    if (d.literal_index != kNone) {
      b_.copy_tree(d.literal_index);
    } else {
      b_.literal(m_.formats.slice(d.literal_text), d.literal_span, kOwnSpan);
    }
    display_arguments(d);
  }

 public:
  // The arguments after the literal: those written, with their rewrites,
  // then the added ones.
  void display_arguments(const Display& d) {
    const DisplayRecords& r = m_.formats;
    if (d.arguments.begin < d.arguments.end) {  // most formats have none written
      const Rewrite* next = r.rewrites.begin() + d.rewrites.begin;
      write_arguments(d.arguments, next, r.rewrites.begin() + d.rewrites.end);
    }
    const SpanId S = d.literal_span;
    // `name = (*local).as_display()` or `name = local`, after a comma or
    // not, as one template with the two names written in.
    for (uint32_t k = d.added.begin; k < d.added.end; ++k) {
      const AddedArg& a = r.added[k];
      const Builder::Word names[] = {{r.slice(a.name), kCallSite}, {r.slice(a.local), a.resolve}};
      if (a.as_display) {
        b_.rust(a.comma ? KX_RUST(", name = (*local).as_display()")
                        : KX_RUST("name = (*local).as_display()"),
                S, names, 2);
      } else {
        b_.rust(a.comma ? KX_RUST(", name = local") : KX_RUST("name = local"), S, names, 2);
      }
    }
  }
  TokenBuffer take() { return b_.take(); }

 private:

  // The input's argument tokens in `r` with the rewrites from `next` on
  // applied; every delimited group is written anew around its rewritten
  // contents, spanning the group as written.
  void write_arguments(TokenRange r, const Rewrite*& next, const Rewrite* end) {
    uint32_t i = r.begin;
    while (i < r.end) {
      if (next != end && next->at == i) {
        if (next->index != kNone)
          b_.ident(IndexName(next->index).slice(), next->span);
        i = next->end;
        ++next;
        continue;
      }
      const Token& t = buf_[i];
      if (t.kind == TokenKind::Open && t.delim != Delim::None) {
        b_.open(t.delim, t.whole, kOwnSpan);
        write_arguments(TokenRange{i + 1, t.partner}, next, end);
        b_.close();
        i = t.partner + 1;
        continue;
      }
      b_.copy_tree(i);
      i = buf_.next_tree(i);
    }
  }

  // --- the From implementations -------------------------------------------

  // Converts from the from field's type (without an `Option`) and
  // captures a backtrace when the holder has one of its own; the where
  // clause is the declared one.
  void from_impl(uint32_t k) {
    const HolderPlan& p = plan_.holders[k];
    const ast::Field& from = field(p.from);
    impl_head(KX_RUST("#[automatically_derived] #[allow(unused_qualifications)] impl "
                      "::core::convert::From<"),
              KX_RUST("#[automatically_derived] #[allow(unused_qualifications, deprecated)] "
                      "impl ::core::convert::From<"),
              KX_RUST("::core::convert::From<"));
    // The type is written twice, the second time as a copy of the first.
    const uint32_t ty_begin = b_.size();
    b_.copy(from.ty.unoptional);
    const uint32_t ty_end = b_.size();
    b_.rust(KX_RUST("> for"));
    b_.copy_tree(m_.ident);
    if (generic_) {
      params(m_.generics.type_params);
      where_clause(nullptr);
    }
    b_.rust(KX_RUST("{ #[allow(deprecated)] fn from(source:"));
    b_.repeat(ty_begin, ty_end);
    b_.rust(KX_RUST(") -> Self {"));
    if (m_.is_enum)
      variant_path(k);
    else
      b_.copy_tree(m_.ident);
    if (p.captured_backtrace == kNone && !from.ty.option) {
      // The field, the close of the value and of the implementation; an
      // unnamed field's `0`, at its span, in the same template.
      if (!from.member.named && from.member.index == 0) {
        const Builder::SpanRun runs[] = {{1, kCallSite}, {2, from.member.span}};
        b_.rust(KX_RUST("{0: source, } } }"), runs, 2);
        return;
      }
      b_.open(Delim::Brace);
      member(from.member);
      b_.rust(KX_RUST(": source, } } }"));
      return;
    }
    b_.open(Delim::Brace);
    member(from.member);
    b_.punct(':');
    if (from.ty.option)
      b_.rust(KX_RUST("::core::option::Option::Some(source)"));
    else
      b_.ident("source");
    b_.punct(',');
    if (p.captured_backtrace != kNone) {
      const ast::Field& bt = field(p.captured_backtrace);
      member(bt.member);
      b_.punct(':');
      // The conversion stands at the field's type (at the `T` of an
      // `Option<T>`), where a type that cannot hold a backtrace is
      // reported.
      if (bt.ty.option) b_.rust(KX_RUST("::core::option::Option::Some("));
      b_.rust(KX_RUST("::core::convert::From::from("));
      b_.rust(KX_RUST("std::backtrace::Backtrace::capture()"), bt.ty.unoptional_span);
      b_.rust(KX_RUST(")"));
      if (bt.ty.option) b_.rust(KX_RUST(")"));
      b_.punct(',');
    }
    b_.close();
    b_.rust(KX_RUST("} }"));
  }

  const TokenBuffer& buf_;
  const ast::Model& m_;
  const Plan& plan_;
  HostCaps host_;
  // Whether the type has parameters or a where clause: without them an
  // implementation writes none, nor a bound (which needs a type parameter).
  const bool generic_;
  Builder b_;
  // Where each variant's path was first written in the output, from and
  // to, or kNone.
  ArenaVec<uint32_t> paths_;
};

}  // namespace

Own<Output> emit(const TokenBuffer& buf, const ast::Model& m, const Plan& plan,
                 HostCaps host) {
  return Emitter(buf, m, plan, host).run();
}

TokenBuffer display_arguments(const TokenBuffer& buf, const ast::Model& m,
                              const Display& d) {
  const Plan none;
  Emitter e(buf, m, none, HostCaps{});
  e.display_arguments(d);
  return e.take();
}

}  // namespace kestrix

#undef KX_RUST
