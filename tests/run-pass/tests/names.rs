//! Field names in format strings that a plain renaming would confuse: raw
//! names beside their `r_` spelling, underscored names beside their
//! `field_` spelling, explicit arguments spelled like a renamed field.
//! Every placeholder prints its own field. Names outside ASCII are fields
//! like any other, with their display bounds inferred.

#![deny(warnings)]
#![deny(unused_qualifications)]
// The letter of Unicode 17.0 below is not in the compiler's identifier
// security profile yet.
#![allow(uncommon_codepoints)]

use kestrix::Error;

#[derive(Debug, Error)]
#[error("{r#type} {r_type} {r#type:?}")]
struct RawBesidePlain {
    r#type: u8,
    r_type: u8,
}

#[derive(Debug, Error)]
#[allow(non_snake_case, clippy::struct_field_names)]
#[error("{_x} {field__x} {field_r_x} {r_x}")]
struct UnderscoreBesidePrefixed {
    _x: u8,
    field__x: u8,
    field_r_x: u8,
    r_x: u8,
}

#[derive(Debug, Error)]
#[error("{r#type} {r_type} {field_0} {_x}", r_type = "explicit", field_0 = "zero", _x = "x")]
struct ExplicitSpelledLikeRenamed {
    r#type: u8,
    _x: u8,
}

#[allow(non_upper_case_globals)]
const field__0: &str = "const";

#[derive(Debug, Error)]
#[error("{0} {field__0} {_0}")]
struct TupleBesideName(u8);

#[derive(Debug, Error)]
enum Variants {
    #[error("{r#type}/{r_type}")]
    Named { r#type: u8, r_type: u8 },
    #[error("{0}/{field__0}", field__0 = 9)]
    Tuple(u8),
}

#[derive(Debug, Error)]
#[error("{größe} {名前:?} {_ö}")]
struct Unicode<T> {
    größe: u32,
    名前: T,
    _ö: char,
}

#[derive(Debug, Error)]
#[allow(non_snake_case)]
enum UnicodeVariants<T> {
    #[error("{Größe:x}")]
    Hex { Größe: T },
    #[error("{値}")]
    Value { 値: f64 },
}

// U+0C5C, a letter that came with Unicode 17.0: a field like any other,
// so the display bound of `T` is inferred.
#[derive(Debug, Error)]
#[error("{౜}")]
struct NewerLetter<T> {
    ౜: T,
}

const ÄRGER: &str = "const";

#[derive(Debug, Error)]
#[error("{ÄRGER}")]
struct NotAField;

#[test]
fn unicode_names_are_fields_with_inferred_bounds() {
    assert_eq!(Unicode { größe: 3, 名前: "n", _ö: 'ö' }.to_string(), r#"3 "n" ö"#);
    assert_eq!(UnicodeVariants::Hex { Größe: 255u8 }.to_string(), "ff");
    assert_eq!(UnicodeVariants::<u8>::Value { 値: 1.5 }.to_string(), "1.5");
    assert_eq!(NotAField.to_string(), "const");
    assert_eq!(NewerLetter { ౜: 7 }.to_string(), "7");
}

#[test]
fn every_placeholder_prints_its_own_field() {
    let cases: [(&dyn std::error::Error, &str); 6] = [
        (&RawBesidePlain { r#type: 1, r_type: 2 }, "1 2 1"),
        (&UnderscoreBesidePrefixed { _x: 1, field__x: 2, field_r_x: 3, r_x: 4 }, "1 2 3 4"),
        (&ExplicitSpelledLikeRenamed { r#type: 1, _x: 2 }, "1 explicit zero x"),
        (&TupleBesideName(1), "1 const 1"),
        (&Variants::Named { r#type: 1, r_type: 2 }, "1/2"),
        (&Variants::Tuple(1), "1/9"),
    ];
    for (err, want) in cases {
        assert_eq!(err.to_string(), want);
    }
}
