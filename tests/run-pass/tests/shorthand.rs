//! Field names inside format strings: named, tuple and raw fields,
//! explicit arguments, format specifications, and generic fields that get
//! their display bounds inferred.

#![deny(warnings)]
#![deny(unused_qualifications)]

use std::fmt;
use std::path::PathBuf;

use kestrix::Error;

const MAX: u32 = 64;

#[derive(Debug, Error)]
#[error("cannot open {path}: {code:?}")]
struct Named {
    path: PathBuf,
    code: Option<i32>,
}

#[derive(Debug, Error)]
#[error("code {0:x}, {1}, again {0}")]
struct Tuple(u32, &'static str);

#[derive(Debug, Error)]
#[error("{r#type} / {_hidden:?}")]
struct Raw {
    r#type: &'static str,
    _hidden: u8,
}

#[derive(Debug, Error)]
#[error("{a:#x} {a:>8} {a:?} {a:08b} {a:o} {a:e}", a = .value)]
struct Specs {
    value: u32,
}

#[derive(Debug, Error)]
#[error("{value:#x}|{value:>6}|{value:<4}|{value:^5}|{value:+}")]
struct SpecsByName {
    value: i32,
}

#[derive(Debug, Error)]
#[error("{msg} (len {}) limit {MAX} {{literal}} {value}", .value.len(), msg = "explicit")]
struct Explicit {
    value: String,
}

#[derive(Debug, Error)]
#[error("{0} then {0:?}")]
struct FirstDecides(&'static str);

#[derive(Debug, Error)]
#[error("{value:?} and {label}")]
struct Generic<T, L> {
    value: T,
    label: L,
}

// A type that is Debug and Display only, to show that the inferred bounds
// are exactly the ones the format string needs.
struct OnlyDisplay;
impl fmt::Display for OnlyDisplay {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("shown")
    }
}
impl fmt::Debug for OnlyDisplay {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("debugged")
    }
}

#[derive(Debug, Error)]
enum Variants<T: fmt::Debug> {
    #[error("tuple {0:?} {1}")]
    Tuple(T, u8),
    #[error("named {name} {count:03}")]
    Named { name: String, count: usize },
    #[error("unit")]
    Unit,
}

#[test]
fn named_fields_and_paths() {
    let err = Named { path: PathBuf::from("/etc/app.toml"), code: Some(2) };
    assert_eq!(err.to_string(), "cannot open /etc/app.toml: Some(2)");
}

#[test]
fn tuple_fields_by_position() {
    assert_eq!(Tuple(255, "x").to_string(), "code ff, x, again 255");
}

#[test]
fn raw_and_underscored_fields() {
    let err = Raw { r#type: "kind", _hidden: 7 };
    assert_eq!(err.to_string(), "kind / 7");
}

#[test]
fn format_specifications() {
    assert_eq!(
        Specs { value: 10 }.to_string(),
        "0xa       10 10 00001010 12 1e1"
    );
    assert_eq!(SpecsByName { value: 42 }.to_string(), "0x2a|    42|42  | 42  |+42");
}

#[test]
fn explicit_arguments_mix_with_fields() {
    let err = Explicit { value: "abc".to_owned() };
    assert_eq!(err.to_string(), "explicit (len 3) limit 64 {literal} abc");
}

#[test]
fn first_placeholder_decides_the_argument() {
    assert_eq!(FirstDecides("x").to_string(), "x then \"x\"");
}

#[test]
fn generic_fields_get_display_bounds() {
    let err = Generic { value: OnlyDisplay, label: OnlyDisplay };
    assert_eq!(err.to_string(), "debugged and shown");
    let err = Generic { value: vec![1, 2], label: 'z' };
    assert_eq!(err.to_string(), "[1, 2] and z");
}

#[test]
fn enum_variants_expand_against_their_own_fields() {
    assert_eq!(Variants::Tuple("t", 3).to_string(), "tuple \"t\" 3");
    let named: Variants<u8> = Variants::Named { name: "n".into(), count: 7 };
    assert_eq!(named.to_string(), "named n 007");
    assert_eq!(Variants::<u8>::Unit.to_string(), "unit");
}

// Bidirectional controls written as escapes stay escapes in the literal the
// derive hands on, rewritten (tuple fields) or not (named fields, kept as
// the input's own literal): raw, they would trip a deny-by-default lint.
#[derive(Debug, Error)]
#[error("\u{202A}\u{202B}\u{202C}\u{202D}\u{202E}{0}\u{2066}\u{2067}\u{2068}\u{2069}")]
struct BidiRewritten(u8);

#[derive(Debug, Error)]
#[error("\u{202E}{code}\u{2066} {MAX}")]
struct BidiKept {
    code: u8,
}

// A name that is no field and no argument is captured by the compiler from
// the literal, also when the literal is rewritten for a tuple field.
#[derive(Debug, Error)]
#[error(r"{0}\{MAX}")]
struct CapturedBesideRewrite(u8);

#[test]
fn escapes_and_captures_survive_the_rewrite() {
    assert_eq!(
        BidiRewritten(1).to_string(),
        "\u{202A}\u{202B}\u{202C}\u{202D}\u{202E}1\u{2066}\u{2067}\u{2068}\u{2069}"
    );
    assert_eq!(BidiKept { code: 2 }.to_string(), "\u{202E}2\u{2066} 64");
    assert_eq!(CapturedBesideRewrite(3).to_string(), "3\\64");
}
