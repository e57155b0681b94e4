//! Derive `std::error::Error`, `core::fmt::Display` and `core::convert::From`
//! for your error types.
//!
//! ```
//! use std::io;
//!
//! #[derive(Debug, kestrix::Error)]
//! pub enum LoadError {
//!     #[error("cannot read the configuration")]
//!     Io(#[from] io::Error),
//!     #[error("line {line}: unknown key `{key}`")]
//!     UnknownKey { line: usize, key: String },
//! }
//! ```
//!
//! The derive itself lives in `kestrix-impl`; this crate re-exports it and
//! holds the few helper traits that the generated code names.

#![cfg_attr(kestrix_provide, feature(error_generic_member_access))]
#![deny(warnings)]

pub use kestrix_impl::Error;

/// The README's examples, run as doctests so that the guide stays true.
#[cfg(doctest)]
#[doc = include_str!("../../../README.md")]
pub struct ReadmeDoctests;

/// Items the generated code refers to. Not a public interface.
#[doc(hidden)]
pub mod __private {
    use std::error::Error;
    use std::fmt::Display;
    use std::panic::UnwindSafe;
    use std::path::{self, Path, PathBuf};

    mod sealed {
        pub trait SealedError {}
        pub trait SealedDisplay {}
    }
    use sealed::{SealedDisplay, SealedError};

    /// Views a source field as `&dyn Error`, whether the field holds a
    /// concrete error type or is already a trait object (`Box<dyn Error>`
    /// reaches the trait object through auto-deref).
    pub trait AsDynError<'a>: SealedError {
        fn as_dyn_error(&self) -> &(dyn Error + 'a);
    }

    impl<'a, T: Error + 'a> AsDynError<'a> for T {
        #[inline]
        fn as_dyn_error(&self) -> &(dyn Error + 'a) {
            self
        }
    }

    impl<'a> AsDynError<'a> for dyn Error + 'a {
        #[inline]
        fn as_dyn_error(&self) -> &(dyn Error + 'a) {
            self
        }
    }

    impl<'a> AsDynError<'a> for dyn Error + Send + 'a {
        #[inline]
        fn as_dyn_error(&self) -> &(dyn Error + 'a) {
            self
        }
    }

    impl<'a> AsDynError<'a> for dyn Error + Send + Sync + 'a {
        #[inline]
        fn as_dyn_error(&self) -> &(dyn Error + 'a) {
            self
        }
    }

    impl<'a> AsDynError<'a> for dyn Error + Send + Sync + UnwindSafe + 'a {
        #[inline]
        fn as_dyn_error(&self) -> &(dyn Error + 'a) {
            self
        }
    }

    impl<T: Error> SealedError for T {}
    impl SealedError for dyn Error + '_ {}
    impl SealedError for dyn Error + Send + '_ {}
    impl SealedError for dyn Error + Send + Sync + '_ {}
    impl SealedError for dyn Error + Send + Sync + UnwindSafe + '_ {}

    /// Makes a field printable in a format string. The generated code calls
    /// it on a binding of the field, which is a reference: method lookup
    /// then finds the impls for `Path` and `PathBuf` first (their receiver
    /// is exactly that reference) and falls back to the impl for `&T` with
    /// `T: Display` after one autoref.
    pub trait AsDisplay<'a>: SealedDisplay {
        type Target: Display;
        fn as_display(&'a self) -> Self::Target;
    }

    impl<'a, T: Display + ?Sized + 'a> AsDisplay<'a> for &T {
        type Target = &'a T;
        #[inline]
        fn as_display(&'a self) -> &'a T {
            self
        }
    }

    impl<'a> AsDisplay<'a> for Path {
        type Target = path::Display<'a>;
        #[inline]
        fn as_display(&'a self) -> path::Display<'a> {
            self.display()
        }
    }

    impl<'a> AsDisplay<'a> for PathBuf {
        type Target = path::Display<'a>;
        #[inline]
        fn as_display(&'a self) -> path::Display<'a> {
            self.display()
        }
    }

    impl<T: Display + ?Sized> SealedDisplay for &T {}
    impl SealedDisplay for Path {}
    impl SealedDisplay for PathBuf {}

    /// Offers a `provide` request to a source error.
    #[cfg(kestrix_provide)]
    pub trait KestrixProvide {
        fn kestrix_provide<'a>(&'a self, request: &mut std::error::Request<'a>);
    }

    #[cfg(kestrix_provide)]
    impl<E: Error + ?Sized> KestrixProvide for E {
        #[inline]
        fn kestrix_provide<'a>(&'a self, request: &mut std::error::Request<'a>) {
            Error::provide(self, request);
        }
    }
}
