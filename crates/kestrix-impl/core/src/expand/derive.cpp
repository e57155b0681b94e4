// The driver of one derivation: model, validation, expansion.

#include "expand/expand.h"
#include "valid.h"

namespace kestrix {

Result<Own<Output>> derive(const TokenBuffer& buf,
                           const syntax::Tree& input, HostCaps host) {
  Result<ast::Input> model = ast::from_syn(buf, input);
  if (!model.ok()) return model.take_error();
  Status valid = validate(buf, model.value());
  if (!valid.ok()) return valid.take_error();
  if (model.value().as_struct)
    return impl_struct(buf, kestrix::move(*model.value().as_struct), host);
  return impl_enum(buf, kestrix::move(*model.value().as_enum), host);
}

}  // namespace kestrix
