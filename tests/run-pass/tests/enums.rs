//! Enums: every variant shape, discriminants, no variants, display and
//! transparency inherited from the enum, generic enums, `From` with `?`.

#![cfg_attr(kestrix_provide, feature(error_generic_member_access))]
#![deny(warnings)]
#![deny(unused_qualifications)]

use std::error::Error as _;
use std::fmt;
use std::io;
use std::path::PathBuf;

use kestrix::Error;
use kestrix_run_pass::chain;

#[derive(Debug, Error)]
#[error("parse error")]
struct ParseError;

#[derive(Debug, Error)]
enum Shapes {
    #[error("unit")]
    Unit,
    #[error("tuple {0} {1:?}")]
    Tuple(u8, String),
    #[error("struct {code}: {msg}")]
    Struct { code: i32, msg: String },
    #[error("io failed")]
    Io(#[from] io::Error),
    #[error("parse at line {line}")]
    Parse {
        line: usize,
        #[source]
        cause: ParseError,
    },
    #[error(transparent)]
    Fmt(#[from] fmt::Error),
    #[error("empty tuple")]
    EmptyTuple(),
    #[error("empty braces")]
    EmptyBraces {},
}

fn io_fails() -> Result<(), io::Error> {
    Err(io::Error::other("disk"))
}

fn via_question_mark() -> Result<(), Shapes> {
    io_fails()?;
    Ok(())
}

#[test]
fn every_shape_displays() {
    assert_eq!(Shapes::Unit.to_string(), "unit");
    assert_eq!(Shapes::Tuple(1, "a".into()).to_string(), "tuple 1 \"a\"");
    assert_eq!(
        Shapes::Struct { code: -2, msg: "bad".into() }.to_string(),
        "struct -2: bad"
    );
    assert_eq!(Shapes::Fmt(fmt::Error).to_string(), fmt::Error.to_string());
    assert_eq!(Shapes::EmptyTuple().to_string(), "empty tuple");
    assert_eq!(Shapes::EmptyBraces {}.to_string(), "empty braces");
}

#[test]
fn sources_per_variant() {
    assert!(Shapes::Unit.source().is_none());
    assert!(Shapes::Tuple(1, String::new()).source().is_none());
    let err = via_question_mark().unwrap_err();
    assert_eq!(chain(&err), ["io failed", "disk"]);
    let err = Shapes::Parse { line: 3, cause: ParseError };
    assert_eq!(chain(&err), ["parse at line 3", "parse error"]);
    // Transparent: the field's own source, which fmt::Error lacks.
    assert!(Shapes::from(fmt::Error).source().is_none());
}

#[derive(Debug, Error, Clone, Copy, PartialEq, Eq)]
enum Code {
    #[error("first")]
    First = 1,
    #[error("second")]
    Second = 20,
}

#[test]
fn discriminants_stay() {
    assert_eq!(Code::First as u8, 1);
    assert_eq!(Code::Second as u8, 20);
    assert_eq!(Code::Second.to_string(), "second");
    assert_eq!(Code::First, Code::First);
}

#[derive(Debug, Error)]
enum Never {}

fn describe_never(never: &Never) -> String {
    never.to_string()
}

#[test]
fn enum_without_variants_compiles_with_display() {
    let describe: fn(&Never) -> String = describe_never;
    let nothing: Option<&Never> = None;
    assert!(nothing.map(describe).is_none());
}

#[derive(Debug, Error)]
#[error("code {0}")]
enum Inherited {
    A(u8),
    B(u16),
    #[error("own: {0}")]
    Own(u8),
}

#[test]
fn enum_level_display_is_inherited() {
    assert_eq!(Inherited::A(1).to_string(), "code 1");
    assert_eq!(Inherited::B(300).to_string(), "code 300");
    assert_eq!(Inherited::Own(2).to_string(), "own: 2");
}

#[derive(Debug, Error)]
#[error(transparent)]
enum Wrapped {
    Io(#[from] io::Error),
    Parse(ParseError),
    #[error("own words")]
    Own,
}

#[derive(Debug, Error)]
#[error("outer")]
struct Outer {
    #[source]
    inner: io::Error,
}

#[test]
fn enum_level_transparent() {
    let err = Wrapped::from(io::Error::other("raw io"));
    assert_eq!(err.to_string(), "raw io");
    assert!(err.source().is_none());
    assert_eq!(Wrapped::Parse(ParseError).to_string(), "parse error");
    assert_eq!(Wrapped::Own.to_string(), "own words");
    assert!(Wrapped::Own.source().is_none());
    let outer = Outer { inner: io::Error::other("deep") };
    assert_eq!(chain(&outer), ["outer", "deep"]);
}

#[derive(Debug, Error)]
enum Generic<E, D> {
    #[error(transparent)]
    Transparent(E),
    #[error("debug {0:?}")]
    Debugged(D),
    #[error("optional")]
    Optional {
        #[source]
        source: Option<E>,
    },
    #[error("path {path}")]
    Path { path: PathBuf },
}

#[test]
fn generic_enum_at_concrete_types() {
    type G = Generic<ParseError, Vec<u8>>;
    let err: G = Generic::Transparent(ParseError);
    assert_eq!(chain(&err), ["parse error"]);
    let err: G = Generic::Debugged(vec![1]);
    assert_eq!(err.to_string(), "debug [1]");
    let err: G = Generic::Optional { source: Some(ParseError) };
    assert_eq!(chain(&err), ["optional", "parse error"]);
    let err: G = Generic::Optional { source: None };
    assert!(err.source().is_none());
    let err: G = Generic::Path { path: PathBuf::from("a/b") };
    assert_eq!(err.to_string(), "path a/b");
}

#[derive(Debug, Error)]
enum Boxes {
    #[error("send sync")]
    SendSync(#[from] Box<dyn std::error::Error + Send + Sync>),
    #[error("plain")]
    Plain(#[source] Box<dyn std::error::Error>),
    #[error("send")]
    Send { source: Box<dyn std::error::Error + Send> },
}

#[test]
fn boxed_sources_in_variants() {
    let err = Boxes::from(Box::<dyn std::error::Error + Send + Sync>::from("root"));
    assert_eq!(chain(&err), ["send sync", "root"]);
    let err = Boxes::Plain(Box::new(ParseError));
    assert_eq!(chain(&err), ["plain", "parse error"]);
    let err = Boxes::Send { source: Box::new(ParseError) };
    assert_eq!(chain(&err), ["send", "parse error"]);
}

#[derive(Debug, Error)]
enum Lifetimes<'a> {
    #[error("borrowed {0}")]
    Borrowed(&'a str),
    #[error("from {source}")]
    Owned {
        #[from]
        source: ParseError,
    },
}

#[test]
fn lifetime_only_enum() {
    let s = String::from("x");
    assert_eq!(Lifetimes::Borrowed(&s).to_string(), "borrowed x");
    let err: Lifetimes<'_> = ParseError.into();
    assert_eq!(chain(&err), ["from parse error", "parse error"]);
}

#[derive(Debug, Error)]
enum Layered {
    #[error("layer")]
    Layer(#[from] Shapes),
}

#[test]
fn chain_through_enums_to_the_root() {
    let err = Layered::from(via_question_mark().unwrap_err());
    assert_eq!(chain(&err), ["layer", "io failed", "disk"]);
}

#[derive(Debug, Error)]
enum WithBacktrace {
    #[error("captured: {source}")]
    Captured {
        #[from]
        source: ParseError,
        backtrace: std::backtrace::Backtrace,
    },
}

#[test]
fn from_captures_a_backtrace_in_a_variant() {
    let err = WithBacktrace::from(ParseError);
    assert_eq!(chain(&err), ["captured: parse error", "parse error"]);
    let WithBacktrace::Captured { backtrace, .. } = &err;
    let _ = backtrace.status();
}
