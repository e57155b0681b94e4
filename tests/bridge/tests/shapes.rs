//! Token shapes that must cross the bridge to the core and back unchanged:
//! raw identifiers, lifetimes, negative literals, doc comments, nested
//! groups, non-ASCII identifiers, raw and escaped string literals, and the
//! delimiter-less groups that `macro_rules!` wraps around pasted fragments.
//! Each derive below only compiles, and only behaves as asserted, when the
//! tokens came back exactly as the compiler handed them over.
#![allow(non_camel_case_types, dead_code)]

use std::error::Error as _;
use std::io;

/// Raw identifiers as field names and as a variant name, reached through the
/// `.field` shorthand and through a pattern binding.
#[derive(Debug, kestrix::Error)]
#[error("bad {} in {}", .r#type, .r#match)]
pub struct RawFields {
    r#type: &'static str,
    r#match: u8,
}

#[derive(Debug, kestrix::Error)]
pub enum RawVariant {
    #[error("try {0}")]
    r#try(u8),
    #[error("loop {r#in:?}")]
    r#loop { r#in: char },
}

/// Lifetimes: a borrowed field, a lifetime bound in the where clause and a
/// `'static` trait object as the source.
#[derive(Debug, kestrix::Error)]
#[error("unknown name {name} (after {prev})")]
pub struct Borrowed<'a, 'b>
where
    'a: 'b,
{
    name: &'a str,
    prev: &'b str,
}

#[derive(Debug, kestrix::Error)]
#[error("boxed")]
pub struct Boxed {
    #[source]
    inner: Box<dyn std::error::Error + Send + Sync + 'static>,
}

/// Negative literals: a discriminant, a format argument and a const
/// parameter default, each a `-` punct followed by a literal.
#[derive(Debug, kestrix::Error)]
#[repr(i8)]
pub enum Signed {
    #[error("minus one")]
    MinusOne = -1,
    #[error("zero {}", -0x10)]
    Zero = 0,
}

#[derive(Debug, kestrix::Error)]
#[error("offset {} {}", .0, -1_i64)]
pub struct Offset<const N: i32 = -1>(i64);

/// Doc comments arrive as `#[doc = "..."]` attributes on every level and
/// must not disturb the helper attributes beside them.
#[derive(Debug, kestrix::Error)]
/// Documented after the derive.
pub enum Documented {
    /// A variant's doc.
    #[error("first")]
    /// A second doc line after the attribute.
    First,
    #[error("second {code}")]
    Second {
        /// A field's doc.
        code: u16,
    },
}

/// Nested groups of every delimiter, in a field type and a format argument.
#[derive(Debug, kestrix::Error)]
#[error("nested {:?} {}", .table, { let x = [(.table.is_some(), [0u8; 2])]; x[0].1.len() })]
pub struct Nested {
    table: Option<Vec<(u8, [u16; 2])>>,
}

/// Non-ASCII identifiers and literals carry UTF-8 text through the records
/// (names inside format strings are ASCII only, so the field is passed as
/// an argument).
#[derive(Debug, kestrix::Error)]
#[error("größe {} «{}»", .größe, 'é')]
pub struct Unicode {
    größe: u32,
}

/// Raw strings and escapes as format strings.
#[derive(Debug, kestrix::Error)]
pub enum Strings {
    #[error(r#"say "hi" {0}"#)]
    Raw(u8),
    #[error("tab\there \u{e9} {{braces}} {0}")]
    Escaped(u8),
    #[error(r##"hash "#" {0:>3}"##)]
    Hashes(u8),
}

/// Fragments pasted by `macro_rules!` arrive wrapped in groups without
/// delimiters: `$t:ty` in field types, `$e:expr` in format arguments. (The
/// group does come back around `$e`, but the compiler reparses the
/// arguments of `write!` without regard to it, so the test does not lean on
/// operator precedence across it.)
macro_rules! wrapper {
    ($name:ident, $t:ty, $e:expr) => {
        #[derive(Debug, kestrix::Error)]
        #[error("wrapped ({}): {0}", $e)]
        pub struct $name(#[from] pub $t);
    };
}
wrapper!(WrapIo, io::Error, 20 + 1);
wrapper!(WrapFmt, std::fmt::Error, 4 - 1);

macro_rules! optional_source {
    ($t:ty) => {
        #[derive(Debug, kestrix::Error)]
        #[error("optional")]
        pub struct OptionalSource {
            #[source]
            cause: Option<$t>,
        }
    };
}
optional_source!(io::Error);

/// An `$x:ident` fragment is pasted as a plain identifier, so a type
/// parameter written through one still counts as generic and gets its
/// inferred bounds.
macro_rules! generic_holder {
    ($name:ident<$p:ident>) => {
        #[derive(Debug, kestrix::Error)]
        #[error("holder {0}")]
        pub struct $name<$p>(#[source] $p);
    };
}
generic_holder!(Holder<E>);

#[test]
fn raw_identifiers() {
    let e = RawFields {
        r#type: "char",
        r#match: 3,
    };
    assert_eq!(e.to_string(), "bad char in 3");
    assert_eq!(RawVariant::r#try(7).to_string(), "try 7");
    assert_eq!(RawVariant::r#loop { r#in: 'q' }.to_string(), "loop 'q'");
}

#[test]
fn lifetimes() {
    let e = Borrowed {
        name: "alice",
        prev: "bob",
    };
    assert_eq!(e.to_string(), "unknown name alice (after bob)");
    let boxed = Boxed {
        inner: Box::new(io::Error::other("deep")),
    };
    assert_eq!(
        boxed.source().map(ToString::to_string).as_deref(),
        Some("deep")
    );
}

#[test]
fn negative_literals() {
    assert_eq!(Signed::MinusOne as i8, -1);
    assert_eq!(Signed::MinusOne.to_string(), "minus one");
    assert_eq!(Signed::Zero.to_string(), "zero -16");
    assert_eq!(Offset::<3>(5).to_string(), "offset 5 -1");
    assert_eq!(Offset::<-1>(-5).to_string(), "offset -5 -1");
}

#[test]
fn doc_comments() {
    assert_eq!(Documented::First.to_string(), "first");
    assert_eq!(Documented::Second { code: 9 }.to_string(), "second 9");
}

#[test]
fn nested_groups() {
    let e = Nested {
        table: Some(vec![(1, [2, 3])]),
    };
    assert_eq!(e.to_string(), "nested Some([(1, [2, 3])]) 2");
}

#[test]
fn unicode_text() {
    assert_eq!(Unicode { größe: 4 }.to_string(), "größe 4 «é»");
}

#[test]
fn string_literals() {
    assert_eq!(Strings::Raw(1).to_string(), r#"say "hi" 1"#);
    assert_eq!(
        Strings::Escaped(2).to_string(),
        "tab\there \u{e9} {braces} 2"
    );
    assert_eq!(Strings::Hashes(3).to_string(), r##"hash "#"   3"##);
}

#[test]
fn pasted_fragments() {
    let e = WrapIo::from(io::Error::other("disk"));
    assert_eq!(e.to_string(), "wrapped (21): disk");
    assert_eq!(e.source().map(ToString::to_string).as_deref(), Some("disk"));
    assert_eq!(
        WrapFmt::from(std::fmt::Error).to_string(),
        "wrapped (3): an error occurred when formatting an argument"
    );

    let none = OptionalSource { cause: None };
    assert!(none.source().is_none());
    let some = OptionalSource {
        cause: Some(io::Error::other("x")),
    };
    assert_eq!(some.source().map(ToString::to_string).as_deref(), Some("x"));

    let held = Holder(io::Error::other("held"));
    assert_eq!(held.to_string(), "holder held");
    assert_eq!(
        held.source().map(ToString::to_string).as_deref(),
        Some("held")
    );
}
