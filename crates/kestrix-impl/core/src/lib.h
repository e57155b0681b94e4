// The entry: tokens in, tokens out. Never fails; every failure comes back
// as one `::core::compile_error!` invocation.
#pragma once

#include "syntax/builder.h"
#include "syntax/error.h"
#include "syntax/token.h"

struct kx_token;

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

// Reading the host's records (the C interface's first step, here for the
// tests): checks them and fills `buf` (its arena set, empty) with the
// tokens they stand for, each group's Open and Close linked, the fields a
// record's kind does not use cleared. `too_deep` receives the whole span
// of the first group nested past the limit.
enum class InputCheck { Ok, Malformed, TooDeep };
InputCheck read_input(const kx_token* records, size_t len, const char* text,
                      size_t text_len, TokenBuffer* buf, SpanId* too_deep);

// The compile-error form of an error, as output records and as a buffer.
Own<Output> compile_error_output(const Error& e);
TokenBuffer compile_error(const Error& e);

}  // namespace kestrix
