// The crate's documentation is its README, the guide and reference in one
// file: rustdoc shows it here, a registry shows it as the readme, and each of
// its examples is a doctest.
#![doc = include_str!("../README.md")]
// The documentation quotes the derive's messages exactly as it reports them,
// paths such as std::error::Error without backticks.
#![allow(clippy::doc_markdown)]
#![cfg_attr(kestrix_provide, feature(error_generic_member_access))]
#![deny(warnings)]

/// Derives `std::error::Error` for a struct or enum, and `core::fmt::Display`
/// and `core::convert::From` where its helper attributes ask for them:
/// `#[error(...)]`, `#[source]`, `#[from]` and `#[backtrace]`.
///
/// ```
/// #[derive(Debug, kestrix::Error)]
/// #[error("cannot parse {input:?}")]
/// pub struct ParseError {
///     input: String,
///     #[source]
///     cause: std::num::ParseIntError,
/// }
///
/// let cause = "x".parse::<u8>().unwrap_err();
/// let err = ParseError { input: "x".into(), cause };
/// assert_eq!(err.to_string(), r#"cannot parse "x""#);
/// ```
///
/// The [crate documentation](crate) is the guide and the reference: the
/// [helper attributes](crate#helper-attributes), the
/// [format strings](crate#format-strings) and every
/// [compile error](crate#compile-errors) the derive reports.
pub use kestrix_impl::Error;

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
