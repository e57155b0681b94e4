//! Shared helpers of the nightly run-pass tests.

#![feature(error_generic_member_access)]
#![deny(warnings)]
#![deny(unused_qualifications)]

use std::backtrace::Backtrace;
use std::error::{request_ref, Error};

/// The backtrace that an error offers, if any.
#[must_use]
pub fn backtrace_of(err: &dyn Error) -> Option<&Backtrace> {
    request_ref::<Backtrace>(err)
}

/// Whether the error offers exactly this backtrace (the same value, not an
/// equal one).
#[must_use]
pub fn offers(err: &dyn Error, expected: &Backtrace) -> bool {
    backtrace_of(err).is_some_and(|b| std::ptr::eq(b, expected))
}
