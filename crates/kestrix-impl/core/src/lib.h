// The entry: tokens in, tokens out. Never fails; every failure comes back
// as one `::core::compile_error!` invocation.
#pragma once

#include "syntax/error.h"
#include "syntax/token.h"

namespace kestrix {

// What the compiler that compiles the emitted code offers.
struct HostCaps {
  // std::error::Request and Error::provide exist: emit `provide` methods.
  bool provide = true;
};

TokenBuffer derive_error(const TokenBuffer& input, HostCaps host = {});

// The compile-error form of an error.
TokenBuffer compile_error(const Error& e);

}  // namespace kestrix
