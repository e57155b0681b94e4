// The error value: a fixed message and a span range. Every fallible step
// returns its value or exactly one Error; the first error ends the derive.
#pragma once

#include "base.h"
#include "syntax/token.h"

namespace kestrix {

struct Error {
  Text message;
  SpanId start = kCallSite;
  SpanId end = kCallSite;
};

// An error anchored to the token trees of `r` (non-empty): from the span of
// its first token tree to the span of its last.
Error error_over(const TokenBuffer& buf, TokenRange r, Text message);
// An error at a single span.
inline Error error_at(SpanId s, Text message) {
  return Error{kestrix::move(message), s, s};
}

// Picks the constructor of Result that makes its value in place.
struct InPlace {};
inline constexpr InPlace in_place{};

// Either a value or one Error: a tagged union, which costs the compiler far
// less than a variant.
template <typename T>
class [[nodiscard]] Result {
 public:
  // A value handed in is moved once, into place: taken by value, it would
  // be moved into the parameter first and the moved-from copy dropped,
  // which an unoptimised build does call by call (a whole tree's arrays).
  Result(T&& value) : ok_(true) { new (&v_) T(kestrix::move(value)); }      // NOLINT: implicit
  Result(const T& value) : ok_(true) { new (&v_) T(value); }                // NOLINT: implicit
  Result(Error error) : ok_(false) { new (&e_) Error(kestrix::move(error)); }  // NOLINT: implicit
  // The value made in place from `arg`, for a value that costs more to
  // move than to make.
  template <typename A>
  Result(InPlace, A&& arg) : ok_(true) { new (&v_) T(kestrix::forward<A>(arg)); }
  Result(Result&& o) noexcept : ok_(o.ok_) {
    if (ok_) {
      new (&v_) T(kestrix::move(o.v_));
    } else {
      new (&e_) Error(kestrix::move(o.e_));
    }
  }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  Result& operator=(Result&& o) noexcept {
    if (this != &o) {
      this->~Result();
      new (this) Result(kestrix::move(o));
    }
    return *this;
  }
  ~Result() {
    if (ok_) {
      v_.~T();
    } else {
      e_.~Error();
    }
  }
  KX_INLINE bool ok() const { return ok_; }
  KX_INLINE explicit operator bool() const { return ok_; }
  KX_INLINE T& value() { return v_; }
  KX_INLINE const T& value() const { return v_; }
  KX_INLINE T& operator*() { return v_; }
  KX_INLINE T* operator->() { return &v_; }
  KX_INLINE Error& error() { return e_; }
  KX_INLINE const Error& error() const { return e_; }
  KX_INLINE Error take_error() { return kestrix::move(e_); }

 private:
  bool ok_;
  union {
    T v_;
    Error e_;
  };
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
