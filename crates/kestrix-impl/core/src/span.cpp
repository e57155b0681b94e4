// The span generated code uses for a field's member.
#include "span.h"

namespace kestrix {

SpanId member_span(const TokenBuffer& buf, const ast::Member& m) {
  if (!m.named) return m.span;
  return m.ident < buf.size() ? buf[m.ident].span : kCallSite;
}

}  // namespace kestrix
