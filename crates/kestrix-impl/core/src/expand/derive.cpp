// The driver of one derivation: model, validation, expansion.
#include <utility>  // std::move
#include <variant>  // std::get_if

#include "expand/expand.h"
#include "valid.h"

namespace kestrix {

Result<TokenBuffer> derive(const TokenBuffer& buf,
                           const syntax::DeriveInput& input, HostCaps host) {
  Result<ast::Input> model = ast::from_syn(buf, input);
  if (!model.ok()) return model.take_error();
  Status valid = validate(buf, model.value());
  if (!valid.ok()) return valid.take_error();
  if (ast::Struct* s = std::get_if<ast::Struct>(&model.value()))
    return impl_struct(buf, std::move(*s), host);
  return impl_enum(buf, std::move(std::get<ast::Enum>(model.value())), host);
}

}  // namespace kestrix
