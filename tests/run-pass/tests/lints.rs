//! Code the derive writes is as quiet as the built-in derives: a crate that
//! denies warnings and a broad set of allow-by-default lints still builds,
//! with lifetime-generic, generic and deprecated error types and fields.

#![cfg_attr(kestrix_provide, feature(error_generic_member_access))]
#![deny(warnings)]
#![deny(
    deprecated,
    single_use_lifetimes,
    unused_lifetimes,
    redundant_lifetimes,
    elided_lifetimes_in_paths,
    explicit_outlives_requirements,
    unused_qualifications,
    unused_results,
    unused_import_braces,
    redundant_imports,
    trivial_casts,
    trivial_numeric_casts,
    let_underscore_drop,
    unit_bindings,
    unsafe_code,
    missing_docs,
    missing_debug_implementations,
    unreachable_pub,
    unnameable_types,
    rust_2018_idioms,
)]

use std::backtrace::Backtrace;
use std::borrow::Cow;
use std::error::Error as _;
use std::fmt::Debug;
use std::io;

use kestrix::Error;

/// A public, documented type: its implementations need no docs.
#[derive(Debug, Error)]
#[error("borrowed {name}")]
pub struct Borrowed<'a> {
    name: &'a str,
}

#[derive(Debug, Error)]
#[error("cow {0}")]
struct CowMessage<'a>(Cow<'a, str>);

#[derive(Debug, Error)]
enum Lifetimes<'a, 'b: 'a, T: Debug> {
    #[error("first {0}")]
    First(&'a str),
    #[error("second {0:?}")]
    Second(&'b T),
    #[error("io")]
    Io(#[from] io::Error),
}

#[derive(Debug, Error)]
#[error("generic {0:?}")]
struct Generic<'a, E: Debug + 'static>(&'a E, #[source] io::Error);

#[deprecated = "use something else"]
#[derive(Debug, Error)]
#[error("old {code}")]
struct Old {
    code: u8,
}

#[deprecated = "use something else"]
#[derive(Debug, Error)]
enum OldEnum {
    #[error("old variant")]
    Old(#[from] io::Error),
    #[error(transparent)]
    Other(Box<dyn std::error::Error + Send + Sync>),
}

#[derive(Debug, Error)]
#[error("deprecated fields")]
struct DeprecatedFields {
    #[deprecated = "read the source"]
    #[from]
    cause: io::Error,
    #[deprecated = "gone"]
    backtrace: Backtrace,
}

#[derive(Debug, Error)]
#[error(transparent)]
struct DeprecatedTransparent {
    #[deprecated = "inner"]
    inner: io::Error,
}

#[derive(Debug, Error)]
enum DeprecatedVariants {
    #[deprecated = "old"]
    #[error("old {0}")]
    Old(u8),
    #[error("source")]
    Source(#[deprecated = "old"] #[source] io::Error),
    #[error(transparent)]
    Transparent(#[deprecated = "old"] io::Error),
}

#[test]
fn strict_lints_accept_the_generated_code() {
    let name = String::from("x");
    assert_eq!(Borrowed { name: &name }.to_string(), "borrowed x");
    assert_eq!(CowMessage(Cow::Borrowed("c")).to_string(), "cow c");
    let l: Lifetimes<'_, '_, u8> = Lifetimes::First("a");
    assert_eq!(l.to_string(), "first a");
    assert_eq!(Lifetimes::<'_, '_, u8>::Second(&2).to_string(), "second 2");
    let g = Generic(&1u8, io::Error::other("io"));
    assert!(g.source().is_some());
    #[allow(deprecated)]
    {
        assert_eq!(Old { code: 1 }.to_string(), "old 1");
        assert_eq!(OldEnum::from(io::Error::other("x")).to_string(), "old variant");
        let d = DeprecatedFields::from(io::Error::other("x"));
        assert!(d.source().is_some());
        let t = DeprecatedTransparent { inner: io::Error::other("t") };
        assert_eq!(t.to_string(), "t");
        let other = OldEnum::Other(io::Error::other("other").into());
        assert_eq!(other.to_string(), "other");
        assert_eq!(DeprecatedVariants::Old(2).to_string(), "old 2");
        let source = DeprecatedVariants::Source(io::Error::other("s"));
        assert!(source.source().is_some());
        let transparent = DeprecatedVariants::Transparent(io::Error::other("t"));
        assert_eq!(transparent.to_string(), "t");
    }
}
