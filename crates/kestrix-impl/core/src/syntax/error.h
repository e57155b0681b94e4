// The error value: a fixed message and a span range. Every fallible step
// returns its value or exactly one Error; the first error ends the derive.
#pragma once

#include <string>   // std::string
#include <utility>  // std::move
#include <variant>  // std::variant

#include "syntax/token.h"

namespace kestrix {

struct Error {
  std::string message;
  SpanId start = kCallSite;
  SpanId end = kCallSite;
};

// An error anchored to the token trees of `r` (non-empty): from the span of
// its first token tree to the span of its last.
Error error_over(const TokenBuffer& buf, TokenRange r, std::string message);
// An error at a single span.
inline Error error_at(SpanId s, std::string message) {
  return Error{std::move(message), s, s};
}

// Either a value or one Error.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}          // NOLINT: implicit
  Result(Error error) : v_(std::move(error)) {}      // NOLINT: implicit
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  Error& error() { return std::get<1>(v_); }
  const Error& error() const { return std::get<1>(v_); }
  Error take_error() { return std::move(std::get<1>(v_)); }

 private:
  std::variant<T, Error> v_;
};

// Success without a value.
struct Ok {};
using Status = Result<Ok>;

}  // namespace kestrix

// Propagates the error of a Result-valued expression; yields nothing.
#define KX_TRY(expr)                                   \
  do {                                                 \
    auto kx_try_result_ = (expr);                      \
    if (!kx_try_result_.ok()) return kx_try_result_.take_error(); \
  } while (0)
