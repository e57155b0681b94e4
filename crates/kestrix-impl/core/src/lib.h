// The entry: tokens in, tokens out. Never fails; every failure comes back
// as one `::core::compile_error!` invocation.
#pragma once

#include "syntax/builder.h"
#include "syntax/error.h"
#include "syntax/token.h"

namespace kestrix {

// What the compiler that compiles the emitted code offers.
struct HostCaps {
  // std::error::Request and Error::provide exist: emit `provide` methods.
  bool provide = true;
};

// The output records the C interface hands to the host.
Own<Output> derive_output(const TokenBuffer& input, HostCaps host = {});
// The same as a token buffer, for the tools and tests.
TokenBuffer derive_error(const TokenBuffer& input, HostCaps host = {});

// The compile-error form of an error, as output records and as a buffer.
Own<Output> compile_error_output(const Error& e);
TokenBuffer compile_error(const Error& e);

}  // namespace kestrix
