// Validation of the input model. Every rule reads the finished model (enum
// attributes already handed down to the variants) and reports at most one
// error; the checks run in a fixed order and the first failure wins.
#include "valid.h"

#include "messages.h"

namespace kestrix {
namespace {

// Each check returns whether it passed; the first failure writes its error
// to `*error` and the checks stop there. Plain flags instead of a Status
// per check: most declarations pass every check, and a Status made and
// dropped at each step costs more than the step itself in an unoptimised
// build.
class Checks {
 public:
  Checks(const TokenBuffer& buf, const ast::Model& m, const Plan& plan, Error* error)
      : buf_(buf), m_(m), plan_(plan), error_(error) {}

  bool run() {
    if (!m_.is_enum) return holder(m_.holders[0], m_.holders[0].attrs.transparent.range,
                                   msg::kTransparentStructSource);
    if (!non_field_attrs(m_.attrs)) return false;
    // The variants walked by pointer and their marks read directly: this
    // runs once per variant, unoptimised in a debug build of the core.
    const bool display = plan_.display;
    const ast::Holder* const end = m_.holders.end();
    for (const ast::Holder* h = m_.holders.begin(); h != end; ++h) {
      const Attrs& a = h->attrs;
      // A variant without helper attributes, on it or on its fields (most
      // of them), passes holder's checks: it is not called for one. The
      // marker may sit on the enum, so the variant itself is blamed.
      if ((a.from.present || a.source.present || a.backtrace.present ||
           a.transparent.present || h->attributed_fields) &&
          !holder(*h, h->range, msg::kTransparentVariantSource))
        return false;
      if (display && a.display == kNone && !a.transparent.present)
        return fail(h->range, msg::kMissingDisplay);
    }
    return same_from_types();
  }

 private:
  bool fail(TokenRange r, const char* message) const {
    *error_ = error_over(buf_, r, message);
    return false;
  }

  TokenRange display_attribute(const Attrs& a) const {
    return m_.formats.displays[a.display].attribute;
  }

  // Field attributes written on a struct, an enum or a variant, and a
  // display attribute next to a transparent marker.
  bool non_field_attrs(const Attrs& a) const {
    // Most holders carry none of these: one test of the flags themselves.
    if (!a.from.present && !a.source.present && !a.backtrace.present &&
        (a.display == kNone || !a.transparent.present))
      return true;
    if (a.from) return fail(a.from.range, msg::kFromNotHere);
    if (a.source) return fail(a.source.range, msg::kSourceNotHere);
    if (a.backtrace) return fail(a.backtrace.range, msg::kBacktraceNotHere);
    if (a.has_display() && a.transparent)
      return fail(display_attribute(a), msg::kTransparentAndDisplay);
    return true;
  }

  // One struct or variant: its own attributes, the rules a transparent
  // marker adds (exactly one field, reported over `count_anchor`, and none
  // marked #[source]), how the field attributes combine, and a display on
  // a field.
  bool holder(const ast::Holder& h, TokenRange count_anchor,
              const char* source_message) const {
    const ast::Field* const f = m_.fields.begin();
    if (!non_field_attrs(h.attrs)) return false;
    if (h.attrs.transparent.present) {
      if (h.fields.size() != 1) return fail(count_anchor, msg::kTransparentOneField);
      for (uint32_t i = h.fields.begin; i < h.fields.end; ++i)
        if (f[i].attrs.source.present) return fail(f[i].attrs.source.range, source_message);
    }
    // Fields without attributes pass the rest.
    return !h.attributed_fields || field_attrs(h);
  }

  // Repetitions, a transparent marker on a field, `#[from]` beside other
  // fields, borrowed sources, and then a display on a field (found in the
  // same pass over the fields, reported after the rest).
  bool field_attrs(const ast::Holder& h) const {
    const ast::Field* from = nullptr;
    const ast::Field* source = nullptr;
    const ast::Field* backtrace = nullptr;
    const ast::Field* display = nullptr;
    bool has_backtrace = false;
    const ast::Field* const fields = m_.fields.begin();
    for (uint32_t i = h.fields.begin; i < h.fields.end; ++i) {
      const ast::Field& f = fields[i];
      if (f.attrs.from.present) {
        if (from) return fail(f.attrs.from.range, msg::kDuplicateFrom);
        from = &f;
      }
      if (f.attrs.source.present) {
        if (source) return fail(f.attrs.source.range, msg::kDuplicateSource);
        source = &f;
      }
      if (f.attrs.backtrace.present) {
        if (backtrace) return fail(f.attrs.backtrace.range, msg::kDuplicateBacktrace);
        backtrace = &f;
        has_backtrace = true;
      }
      if (f.attrs.transparent.present)
        return fail(f.attrs.transparent.range, msg::kTransparentOnField);
      if (f.ty.backtrace) has_backtrace = true;
      if (f.attrs.display != kNone && display == nullptr) display = &f;
    }

    if (from && source && !ast::same_member(buf_, from->member, source->member))
      return fail(from->attrs.from.range, msg::kFromNotSource);

    if (from) {
      uint32_t allowed = 1;
      if (backtrace)
        allowed += ast::same_member(buf_, from->member, backtrace->member) ? 0 : 1;
      else
        allowed += has_backtrace ? 1 : 0;
      if (h.fields.size() > allowed)
        return fail(from->attrs.from.range, msg::kFromOtherFields);
    }

    // Only an attributed source is examined: a field that is the source by
    // its name alone may borrow.
    const ast::Field* checked = source ? source : from;
    if (checked && checked->ty.non_static_lifetime)
      return fail(checked->ty.written, msg::kNonStaticSource);
    if (display != nullptr) return fail(display_attribute(display->attrs), msg::kDisplayOnField);
    return true;
  }

  // Two From implementations for one source type would overlap. Types are
  // compared by their text as written (a `$t:ty` fragment by the type it
  // holds), so `io::Error` and `std::io::Error` count as different.
  bool same_from_types() const {
    const ast::Field* const fields = m_.fields.begin();
    // Few types have a key (a declaration names few): their flags fit in
    // one word, without an array.
    if (m_.key_count <= 64) {
      uint64_t seen = 0;
      for (const HolderPlan& p : plan_.holders) {
        if (p.from == kNone) continue;
        const ast::Field& from = fields[p.from];
        if (from.ty.key >= m_.key_count) continue;
        const uint64_t bit = uint64_t{1} << from.ty.key;
        if ((seen & bit) != 0) return fail(from.range, msg::kSameFromType);
        seen |= bit;
      }
      return true;
    }
    ArenaVec<uint8_t> seen(buf_.arena);
    std::memset(seen.extend(m_.key_count), 0, m_.key_count);
    for (const HolderPlan& p : plan_.holders) {
      if (p.from == kNone) continue;
      const ast::Field& from = fields[p.from];
      if (from.ty.key >= seen.size()) continue;
      if (seen[from.ty.key]) return fail(from.range, msg::kSameFromType);
      seen[from.ty.key] = 1;
    }
    return true;
  }

  const TokenBuffer& buf_;
  const ast::Model& m_;
  const Plan& plan_;
  Error* error_;
};

}  // namespace

Result<Plan> validate(const TokenBuffer& buf, const ast::Model& m) {
  Plan plan = make_plan(buf, m);
  Error error;
  if (!Checks(buf, m, plan, &error).run()) return kestrix::move(error);
  return kestrix::move(plan);
}

}  // namespace kestrix
