// The plan of the expansion: the resolved roles of every holder (which
// field is the from, source and backtrace field, what its display is) and
// the facts about the whole type that the emitter asks. Built once from the
// model; the emitter reads it and never resolves a role itself.
#pragma once

#include "ast.h"

namespace kestrix {

struct HolderPlan {
  // Field indices into Model::fields, or kNone.
  uint32_t from = kNone;
  uint32_t source = kNone;     // an attributed field, else one named `source`
  uint32_t backtrace = kNone;  // an attributed field, else one by its type
  // The backtrace field, unless it is the from field: the From
  // implementation captures a backtrace into it.
  uint32_t captured_backtrace = kNone;
  // Where errors about the source expression land: its attribute's path,
  // else its member.
  SpanId source_span = kCallSite;
  bool backtrace_by_type = false;    // the backtrace has no #[backtrace]
  bool backtrace_is_source = false;  // the same member
  bool transparent = false;
  // The body of `fmt`: the format, the one field's Display, or nothing.
  enum class Show : uint8_t { Nothing, Format, Transparent } show = Show::Nothing;
  // `source` forwards to the one field (a transparent holder with a field).
  bool forwards_source = false;
};

struct Plan {
  explicit Plan(Arena* arena = nullptr) : holders(arena) {}
  ArenaVec<HolderPlan> holders;  // parallel to Model::holders, in the arena
  bool any_source = false;     // the Error implementation has `source`
  bool any_backtrace = false;  // ... and `provide`, where the host has it
  bool display = false;        // there is a Display implementation
  bool as_display = false;     // some display uses `as_display`
  bool deprecated = false;     // the implementations allow the lint
};

Plan make_plan(const TokenBuffer& buf, const ast::Model& m);

}  // namespace kestrix
