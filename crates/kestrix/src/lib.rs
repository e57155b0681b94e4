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
    use std::panic::{RefUnwindSafe, UnwindSafe};
    use std::path::{self, Path, PathBuf};

    mod sealed {
        pub trait SealedError {}
        pub trait Via {}
    }
    use sealed::{SealedError, Via};

    /// What a source field must be: an error type, or a trait object of
    /// one. The generated code calls [`AsDynError::as_dyn_error`] on the
    /// field itself (a place of the field's type, never a reference to
    /// it), so that a field of a type that is no error is reported as
    /// that type lacking `std::error::Error`.
    #[diagnostic::on_unimplemented(
        message = "`{Self}` doesn't implement `std::error::Error`",
        label = "the source of an error must implement `std::error::Error`",
        note = "the source is the field named `source` or marked `#[source]` or `#[from]`, or the one field of `#[error(transparent)]`"
    )]
    pub trait ErrorSource<'a>: SealedError {
        fn error_source(&self) -> &(dyn Error + 'a);
    }

    impl<'a, T: Error + 'a> ErrorSource<'a> for T {
        #[inline]
        fn error_source(&self) -> &(dyn Error + 'a) {
            self
        }
    }

    // A boxed or shared trait object reaches `dyn Error + ...` itself
    // through auto-deref, so every combination of auto traits a trait
    // object may carry needs its own impl (their order does not matter to
    // the compiler: `dyn Error + Sync + Send` is `dyn Error + Send + Sync`).
    macro_rules! dyn_error_impls {
        ($([$($auto:ident)*])*) => {$(
            impl<'a> ErrorSource<'a> for dyn Error $(+ $auto)* + 'a {
                #[inline]
                fn error_source(&self) -> &(dyn Error + 'a) {
                    self
                }
            }
            impl SealedError for dyn Error $(+ $auto)* + '_ {}
        )*};
    }

    dyn_error_impls! {
        [] [Send] [Sync] [UnwindSafe] [RefUnwindSafe]
        [Send Sync] [Send UnwindSafe] [Send RefUnwindSafe]
        [Sync UnwindSafe] [Sync RefUnwindSafe] [UnwindSafe RefUnwindSafe]
        [Send Sync UnwindSafe] [Send Sync RefUnwindSafe]
        [Send UnwindSafe RefUnwindSafe] [Sync UnwindSafe RefUnwindSafe]
        [Send Sync UnwindSafe RefUnwindSafe]
    }

    impl<T: Error> SealedError for T {}

    /// Views a source field as `&dyn Error`, whether the field holds a
    /// concrete error type or is already a trait object (`Box<dyn Error>`
    /// reaches the trait object through auto-deref). The only impl is
    /// bounded by [`ErrorSource`], so that method lookup reports a field
    /// that is no error by that trait's message.
    pub trait AsDynError<'a> {
        fn as_dyn_error(&self) -> &(dyn Error + 'a);
    }

    impl<'a, T: ErrorSource<'a> + ?Sized> AsDynError<'a> for T {
        #[inline]
        fn as_dyn_error(&self) -> &(dyn Error + 'a) {
            self.error_source()
        }
    }

    /// What a field printed by `{name}` must be. Its message is the one the
    /// compiler gives for a value in a format string that is not `Display`.
    #[diagnostic::on_unimplemented(
        message = "`{Self}` doesn't implement `std::fmt::Display`",
        label = "`{Self}` cannot be formatted with the default formatter",
        note = "in format strings you may be able to use `{{:?}}` (or {{:#?}} for pretty-print) instead"
    )]
    pub trait DisplayField: Display {}

    impl<T: Display + ?Sized> DisplayField for T {}

    /// How a field is printed: through its `Display`, or for `Path` and
    /// `PathBuf` through `.display()`.
    pub struct ViaDisplay;
    pub struct ViaPath;
    impl Via for ViaDisplay {}
    impl Via for ViaPath {}

    /// Makes a field printable in a format string. The generated code calls
    /// it on the field itself (a place of the field's type). The impls are
    /// told apart by the marker `M`, so that a blanket impl for every
    /// `Display` type can stand beside the impls for `Path` and `PathBuf`;
    /// method lookup picks the one whose bounds hold, and goes on through
    /// auto-deref when none does (so `&Path` and `Box<Path>` fields print
    /// as paths too). A field that is neither reports the message of
    /// [`DisplayField`].
    pub trait AsDisplay<'a, M: Via> {
        type Target: Display;
        fn as_display(&'a self) -> Self::Target;
    }

    impl<'a, T: DisplayField + ?Sized + 'a> AsDisplay<'a, ViaDisplay> for T {
        type Target = &'a T;
        #[inline]
        fn as_display(&'a self) -> &'a T {
            self
        }
    }

    impl<'a> AsDisplay<'a, ViaPath> for Path {
        type Target = path::Display<'a>;
        #[inline]
        fn as_display(&'a self) -> path::Display<'a> {
            self.display()
        }
    }

    impl<'a> AsDisplay<'a, ViaPath> for PathBuf {
        type Target = path::Display<'a>;
        #[inline]
        fn as_display(&'a self) -> path::Display<'a> {
            self.display()
        }
    }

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
