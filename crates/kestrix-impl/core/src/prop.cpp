// The roles of every holder, and the type-wide facts built on them. Every
// role takes the first match in declaration order; validation refuses the
// inconsistent combinations.
#include "prop.h"

namespace kestrix {
namespace {

// Fills `p`, a plan as it starts. The first field of each kind was noted
// while the model was built.
void holder_plan(const TokenBuffer& buf, const ast::Model& m, const ast::Holder& h,
                 HolderPlan& p) {
  const ast::Field* f = m.fields.begin();
  p.from = h.first_from;
  // A source by its name only when no field is marked as one; a backtrace
  // by its type only when no field is marked #[backtrace].
  p.source = h.first_marked_source != kNone ? h.first_marked_source : h.first_named_source;
  p.backtrace =
      h.first_marked_backtrace != kNone ? h.first_marked_backtrace : h.first_typed_backtrace;
  if (p.source != kNone) {
    const Attrs& a = f[p.source].attrs;
    p.source_span = a.source.present ? a.source.span
                    : a.from.present ? a.from.span
                                     : f[p.source].member.span;
  }
  if (p.backtrace != kNone) {
    const ast::Member& bt = f[p.backtrace].member;
    p.backtrace_by_type = !f[p.backtrace].attrs.backtrace;
    p.backtrace_is_source =
        p.source != kNone && ast::same_member(buf, f[p.source].member, bt);
    if (p.from == kNone || !ast::same_member(buf, f[p.from].member, bt))
      p.captured_backtrace = p.backtrace;
  }
  p.transparent = h.attrs.transparent.present;
  p.forwards_source = p.transparent && !h.fields.empty();
  // A transparent struct shows its one field; a variant shows its format,
  // else its one field (validation refuses the rest).
  using Show = HolderPlan::Show;
  if (!m.is_enum && p.transparent)
    p.show = h.fields.empty() ? Show::Nothing : Show::Transparent;
  else if (h.attrs.display != kNone)
    p.show = Show::Format;
  else if (m.is_enum && !h.fields.empty())
    p.show = Show::Transparent;
}

// A holder's plan as it starts, copied in one go.
constexpr HolderPlan kBlankPlan{};

}  // namespace

Plan make_plan(const TokenBuffer& buf, const ast::Model& m) {
  Plan plan(buf.arena);
  plan.holders.reserve(m.holders.size());
  plan.deprecated = m.deprecated;
  bool all_transparent = true;
  bool any_format = false;
  for (const ast::Holder& h : m.holders) {
    // Written in place (the plans were reserved).
    HolderPlan& p = *plan.holders.extend(1);
    p = kBlankPlan;
    holder_plan(buf, m, h, p);
    // An enum asks every variant for its source once one has one.
    if (p.forwards_source || p.source != kNone || (m.is_enum && p.transparent))
      plan.any_source = true;
    if (p.backtrace != kNone) plan.any_backtrace = true;
    if (!p.transparent) all_transparent = false;
    if (h.attrs.display != kNone) {
      any_format = true;
      if (m.formats.displays[h.attrs.display].uses_as_display)
        plan.as_display = true;
    }
    if (!m.is_enum)
      for (uint32_t i = h.fields.begin; i < h.fields.end; ++i)
        if (m.fields[i].deprecated) plan.deprecated = true;
  }
  if (m.is_enum) {
    // Every variant transparent counts, vacuously so without variants.
    plan.display = m.attrs.has_display() || m.attrs.transparent ||
                   any_format || all_transparent;
  } else {
    plan.display = plan.holders[0].show != HolderPlan::Show::Nothing;
  }
  return plan;
}

}  // namespace kestrix
