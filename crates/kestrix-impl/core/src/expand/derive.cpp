// The driver of one derivation: model, validation and plan, emission.

#include "expand/expand.h"
#include "valid.h"

namespace kestrix {

Result<Own<Output>> derive(const TokenBuffer& buf,
                           const syntax::Tree& input, HostCaps host) {
  Result<ast::Model> model = ast::from_syn(buf, input);
  if (!model.ok()) return model.take_error();
  Result<Plan> plan = validate(buf, model.value());
  if (!plan.ok()) return plan.take_error();
  return emit(buf, model.value(), plan.value(), host);
}

}  // namespace kestrix
