//! Derive `std::error::Error`, `core::fmt::Display` and `core::convert::From`
//! for your error types.
//!
//! ```rust
//! #[derive(Debug, kestrix::Error)]
//! pub enum ConfigError {
//!     #[error("cannot read {path}")]
//!     Read { path: std::path::PathBuf, source: std::io::Error },
//!     #[error("line {line}: unknown key `{key}`")]
//!     UnknownKey { line: usize, key: String },
//! }
//! ```
//!
//! The derive itself lives in `kestrix-impl` (a bridge to a derive core
//! written in C++20); this crate re-exports it as [`Error`] and holds the few
//! helper items that the generated code names. Depend on this crate, not on
//! `kestrix-impl`.
//!
//! | Attribute | Where | What it does |
//! |---|---|---|
//! | `#[error("format", args...)]` | struct, enum variant, or enum | the `Display` text |
//! | `#[error(transparent)]` | struct or variant with one field, or enum | `Display` and `source()` of that field |
//! | `#[source]` | field | what `source()` returns; else a field named `source` |
//! | `#[from]` | field | writes `From<FieldType>`; the field is the source |
//! | `#[backtrace]` | field | the backtrace; else a field of type `Backtrace` |
//!
//! The repository's README has the full reference: the format-string rules
//! and every compile error the derive reports, with a minimal example each.
//!
//! # Examples
//!
//! ## Messages from fields
//!
//! `#[error("...")]` on a struct or an enum variant is its `Display`. Fields
//! are named in the format string directly, with any format specification;
//! tuple fields by position. `{path}` on a `PathBuf` or `Path` field prints
//! the path.
//!
//! ```rust
//! use std::path::PathBuf;
//!
//! #[derive(Debug, kestrix::Error)]
//! pub enum FetchError {
//!     #[error("cannot open {path} (mode {mode:o})")]
//!     Denied { path: PathBuf, mode: u32 },
//!     #[error("status {0} from {1:?}")]
//!     Status(u16, String),
//!     #[error("checksum {sum:#010x}, expected {want:>6}")]
//!     Checksum { sum: u32, want: u32 },
//! }
//!
//! let denied = FetchError::Denied { path: PathBuf::from("/srv/data"), mode: 0o640 };
//! assert_eq!(denied.to_string(), "cannot open /srv/data (mode 640)");
//! let status = FetchError::Status(404, "mirror-2".into());
//! assert_eq!(status.to_string(), r#"status 404 from "mirror-2""#);
//! let sum = FetchError::Checksum { sum: 0xbeef, want: 7 };
//! assert_eq!(sum.to_string(), "checksum 0x0000beef, expected      7");
//! ```
//!
//! A name in braces that is no field refers to whatever that name means where
//! the type is declared, a constant for example: `#[error("at most {MAX}
//! retries")]`. `{{` and `}}` are literal braces.
//!
//! ## Arguments and `.field`
//!
//! After the format string come ordinary format arguments, as in `format!`.
//! Inside them, `.name` and `.0` stand for the fields of the value being
//! displayed, so arguments can compute from fields.
//!
//! ```rust
//! #[derive(Debug, kestrix::Error)]
//! #[error("expected {} bytes, got {}: {first:02x}..", .expected, .data.len(), first = .data[0])]
//! pub struct ShortRead {
//!     expected: usize,
//!     data: Vec<u8>,
//! }
//!
//! #[derive(Debug, kestrix::Error)]
//! #[error("{} of {} attempts failed", .0 + 1, .1)]
//! pub struct Attempts(u32, u32);
//!
//! let short = ShortRead { expected: 8, data: vec![0xca, 0xfe] };
//! assert_eq!(short.to_string(), "expected 8 bytes, got 2: ca..");
//! assert_eq!(Attempts(2, 5).to_string(), "3 of 5 attempts failed");
//! ```
//!
//! ## Sources
//!
//! `source()` returns the field marked `#[source]`, or else a field named
//! `source`. A field of type `Option<E>` is looked through: `source()` is
//! `None` while it is `None`.
//!
//! ```rust
//! use std::error::Error as _;
//! use std::io;
//!
//! #[derive(Debug, kestrix::Error)]
//! #[error("cannot load the index")]
//! pub struct IndexError {
//!     source: io::Error, // the source by its name
//! }
//!
//! #[derive(Debug, kestrix::Error)]
//! #[error("query {id} failed")]
//! pub struct QueryError {
//!     id: u32,
//!     #[source]
//!     cause: IndexError,
//! }
//!
//! #[derive(Debug, kestrix::Error)]
//! #[error("request failed")]
//! pub struct RequestError {
//!     #[source]
//!     cause: Option<io::Error>,
//! }
//!
//! let err = QueryError { id: 7, cause: IndexError { source: io::Error::other("disk full") } };
//! // Walk the chain of sources, as an error report does.
//! let mut chain = vec![err.to_string()];
//! let mut next = err.source();
//! while let Some(cause) = next {
//!     chain.push(cause.to_string());
//!     next = cause.source();
//! }
//! assert_eq!(chain, ["query 7 failed", "cannot load the index", "disk full"]);
//!
//! assert!(RequestError { cause: None }.source().is_none());
//! let timed_out = RequestError { cause: Some(io::ErrorKind::TimedOut.into()) };
//! assert_eq!(timed_out.source().unwrap().to_string(), "timed out");
//! ```
//!
//! Any type that implements `std::error::Error + 'static` can be a source,
//! and so can a trait object of one behind `Box`, `Arc`, `Rc` or a
//! reference, with any of `Send`, `Sync`, `UnwindSafe` and `RefUnwindSafe`
//! (`Box<dyn Error + Send + Sync>`, `Arc<dyn Error + Sync>`).
//!
//! ## `#[from]` and `?`
//!
//! `#[from]` on a field makes it the source and also writes
//! `From<FieldType>`, so `?` converts that error. The struct or variant may
//! hold nothing else but a backtrace.
//!
//! ```rust
//! use std::num::ParseIntError;
//!
//! #[derive(Debug, kestrix::Error)]
//! pub enum SettingError {
//!     #[error("cannot read the settings")]
//!     Io(#[from] std::io::Error),
//!     #[error("not a number")]
//!     Number(#[from] ParseIntError),
//! }
//!
//! fn port(text: &str) -> Result<u16, SettingError> {
//!     Ok(text.trim().parse()?) // ParseIntError -> SettingError::Number
//! }
//!
//! assert_eq!(port(" 8080 ").unwrap(), 8080);
//! assert!(matches!(port("eighty"), Err(SettingError::Number(_))));
//! ```
//!
//! ## Transparent errors
//!
//! `#[error(transparent)]` forwards both `Display` and `source()` to the one
//! field, for a variant that only passes another error on, or for a public
//! error type that wraps a private one.
//!
//! ```rust
//! use std::error::Error as _;
//!
//! #[derive(Debug, kestrix::Error)]
//! #[error("cannot open the store")]
//! pub struct OpenError {
//!     source: std::io::Error,
//! }
//!
//! #[derive(Debug, kestrix::Error)]
//! pub enum StoreError {
//!     #[error("key not found")]
//!     NotFound,
//!     #[error(transparent)]
//!     Open(#[from] OpenError),
//! }
//!
//! #[derive(Debug, kestrix::Error)]
//! #[error(transparent)]
//! pub struct PublicError(#[from] StoreError);
//!
//! let open = OpenError { source: std::io::Error::other("disk gone") };
//! let err = PublicError::from(StoreError::from(open));
//! assert_eq!(err.to_string(), "cannot open the store"); // OpenError's message
//! assert_eq!(err.source().unwrap().to_string(), "disk gone"); // and its source
//! assert_eq!(PublicError::from(StoreError::NotFound).to_string(), "key not found");
//! ```
//!
//! ## Backtraces
//!
//! A field of type `std::backtrace::Backtrace`, or one marked `#[backtrace]`,
//! is the error's backtrace. The `From` implementations capture a fresh one
//! (`Backtrace::capture()`, which records frames when `RUST_BACKTRACE` or
//! `RUST_LIB_BACKTRACE` asks for them).
//!
//! ```rust
//! // Only for nightly, where `provide` is written too (see below); the cfg is
//! // set by a build-script probe such as the one in tests/run-pass/build.rs.
//! #![cfg_attr(kestrix_provide, feature(error_generic_member_access))]
//!
//! use std::backtrace::Backtrace;
//!
//! #[derive(Debug, kestrix::Error)]
//! #[error("bad header")]
//! pub struct HeaderError {
//!     #[from]
//!     source: std::num::ParseIntError,
//!     backtrace: Backtrace,
//! }
//!
//! fn header(text: &str) -> Result<u32, HeaderError> {
//!     Ok(text.parse()?) // captures the backtrace here
//! }
//!
//! let err = header("x").unwrap_err();
//! println!("{err} at\n{}", err.backtrace);
//! ```
//!
//! On a **nightly** compiler the derive also writes `Error::provide`, which
//! offers the backtrace to `std::error::request_ref::<Backtrace>` (and first
//! asks the source, so the deepest backtrace wins). `provide` uses the
//! unstable `std::error::Request`, so a crate with backtrace fields must
//! enable the feature on nightly:
//!
//! ```rust,ignore
//! #![feature(error_generic_member_access)]
//!
//! let err = header("x").unwrap_err();
//! let bt: &Backtrace = std::error::request_ref::<Backtrace>(&err).unwrap();
//! ```
//!
//! On stable no `provide` method is written and everything else is the same;
//! the `From` implementations still capture backtraces. Whether `provide` is
//! written is decided once, when `kestrix-impl` is built: its build script
//! asks the compiler whether `std::error::Request` is available. A crate with
//! backtrace fields that must build on both stable and nightly needs the
//! feature line only on nightly, hence the `cfg_attr` at the top of the
//! example above; the repository's `tests/run-pass/build.rs` is a build
//! script that sets `kestrix_provide` with the same probe that `kestrix-impl`
//! uses. Types
//! without backtrace fields need none of this.
//!
//! ## Generics and inferred bounds
//!
//! Generic error types need no hand-written bounds: each implementation gets
//! the bounds its code uses, added to its `where` clause.
//!
//! ```rust
//! use std::error::Error as _;
//!
//! #[derive(Debug, kestrix::Error)]
//! pub enum LookupError<K, E> {
//!     #[error("no entry for {0:?}")]
//!     Missing(K),
//!     #[error("backend failed")]
//!     Backend(#[source] E),
//! }
//!
//! let missing: LookupError<&str, std::io::Error> = LookupError::Missing("alice");
//! assert_eq!(missing.to_string(), r#"no entry for "alice""#);
//! let failed: LookupError<u32, std::io::Error> = LookupError::Backend(std::io::Error::other("down"));
//! assert_eq!(failed.source().unwrap().to_string(), "down");
//! ```
//!
//! The implementations written for it (as `kestrix-expand` prints them):
//!
//! ```text
//! impl<K, E> std::error::Error for LookupError<K, E>
//! where
//!     E: std::error::Error + 'static,
//!     Self: ::core::fmt::Debug + ::core::fmt::Display,
//!
//! impl<K, E> ::core::fmt::Display for LookupError<K, E>
//! where
//!     K: ::core::fmt::Debug,
//! ```
//!
//! The rules, for a field whose type is a path that mentions a type
//! parameter (`T`, `Vec<T>`, `Option<T>`; not `&T` or `(T, u8)`):
//!
//! - a source field's type (with `Option<…>` removed) gets
//!   `std::error::Error + 'static` on the `Error` implementation;
//! - a field printed by the format string gets the formatting trait of its
//!   placeholder on the `Display` implementation: `{x}` → `Display`,
//!   `{x:?}` → `Debug`, `{x:x}` → `LowerHex`, `{x:#o}` → `Octal`, and so on;
//! - the field of a transparent struct or variant gets `std::error::Error` on
//!   the `Error` implementation and `Display` on the `Display` one;
//! - a generic type's `Error` implementation also requires
//!   `Self: Debug + Display`.
//!
//! A field used only in explicit arguments (`.name`) gets no bound; write the
//! bound on the type yourself if the argument needs one. `From`
//! implementations get no inferred bounds.

#![cfg_attr(kestrix_provide, feature(error_generic_member_access))]
#![deny(warnings)]

/// Derives `std::error::Error`, and `core::fmt::Display` and
/// `core::convert::From` where the helper attributes ask for them.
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
/// The helper attributes are `#[error(...)]`, `#[source]`, `#[from]` and
/// `#[backtrace]`; see the [crate documentation](crate) for each of them.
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
