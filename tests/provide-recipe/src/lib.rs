//! An error with a backtrace, in a crate whose build script is the
//! README's: on nightly the derive writes `provide`, which needs the
//! feature enabled below, so a build script that left the cfg off there
//! would fail to compile this crate; on stable the cfg stays off.

#![cfg_attr(kestrix_provide, feature(error_generic_member_access))]
#![deny(warnings)]

use std::backtrace::Backtrace;
use std::num::ParseIntError;

/// A header that is not a number.
#[derive(Debug, kestrix::Error)]
#[error("bad header")]
pub struct HeaderError {
    #[from]
    source: ParseIntError,
    /// Where the error was made.
    pub backtrace: Backtrace,
}

/// Parses a header; `?` captures the backtrace.
///
/// # Errors
///
/// When `text` is not a number.
pub fn header(text: &str) -> Result<u32, HeaderError> {
    Ok(text.parse()?)
}
