//! Error types whose derive is written inside a user's `macro_rules!`: the
//! code the derive writes must bind to its own `self`, `transparent` and
//! field bindings, whichever macro the declaration's tokens came through.

#![deny(warnings)]
#![deny(unused_qualifications)]

use std::error::Error as _;
use std::io;

use kestrix_run_pass::chain;

/// The derive comes from the macro; the declaration from its caller.
macro_rules! with_derive {
    ($item:item) => {
        #[derive(Debug, kestrix::Error)]
        $item
    };
}

/// Derive and declaration both written by the macro; only the name and
/// the message's argument come from the caller.
macro_rules! error_type {
    ($name:ident, $arg:expr) => {
        #[derive(Debug, kestrix::Error)]
        #[error("{path} at {0}", $arg)]
        pub struct $name {
            path: &'static str,
            #[source]
            cause: io::Error,
        }
    };
}

fn io_err(msg: &str) -> io::Error {
    io::Error::other(msg.to_owned())
}

with_derive! {
    #[error("read")]
    pub struct BySourceAttr { #[source] cause: io::Error }
}
with_derive! {
    #[error("from")]
    pub struct ByFromAttr { #[from] cause: io::Error }
}
with_derive! {
    #[error("named")]
    pub struct ByName { source: io::Error }
}
with_derive! {
    #[error("maybe")]
    pub struct Maybe { #[source] cause: Option<io::Error> }
}
with_derive! {
    #[error(transparent)]
    pub struct Transparent(io::Error);
}
with_derive! {
    #[error(transparent)]
    pub struct TransparentGeneric<E>(E);
}
with_derive! {
    #[error("generic {detail}")]
    pub struct Generic<E> { detail: u8, #[source] cause: Option<E> }
}
with_derive! {
    #[error("open {path} ({code:?}), {0}", .code.unwrap_or(0))]
    pub struct Shorthand { path: &'static str, code: Option<i32> }
}
with_derive! {
    #[error("tuple {0}/{1:?}, {}", .1 + 1)]
    pub struct Tuple(u8, u8);
}
with_derive! {
    #[error("at {self:p}")]
    pub struct Keyword;
}
with_derive! {
    pub enum AppError {
        #[error(transparent)]
        Io(io::Error),
        #[error("parse {0}")]
        Parse(u8, #[source] io::Error),
        #[error("named {line}")]
        Named { line: u32, source: io::Error },
        #[error("from")]
        From(#[from] std::fmt::Error),
        #[error("none")]
        Nothing,
    }
}
with_derive! {
    pub enum GenericEnum<E> {
        #[error(transparent)]
        Inner(E),
        #[error("optional")]
        Optional(#[source] Option<E>),
    }
}
error_type!(MadeByMacro, 7);

#[test]
fn structs_display_and_chain() {
    let cases: Vec<(Box<dyn std::error::Error>, Vec<&str>)> = vec![
        (Box::new(BySourceAttr { cause: io_err("disk") }), vec!["read", "disk"]),
        (Box::new(ByFromAttr::from(io_err("net"))), vec!["from", "net"]),
        (Box::new(ByName { source: io_err("x") }), vec!["named", "x"]),
        (Box::new(Maybe { cause: Some(io_err("y")) }), vec!["maybe", "y"]),
        (Box::new(Maybe { cause: None }), vec!["maybe"]),
        (Box::new(Transparent(io_err("t"))), vec!["t"]),
        (Box::new(TransparentGeneric(BySourceAttr { cause: io_err("g") })), vec!["read", "g"]),
        (Box::new(Generic { detail: 3, cause: Some(io_err("e")) }), vec!["generic 3", "e"]),
        (Box::new(Generic::<io::Error> { detail: 4, cause: None }), vec!["generic 4"]),
        (Box::new(Shorthand { path: "/p", code: Some(2) }), vec!["open /p (Some(2)), 2"]),
        (Box::new(Tuple(1, 2)), vec!["tuple 1/2, 3"]),
        (Box::new(MadeByMacro { path: "/m", cause: io_err("m") }), vec!["/m at 7", "m"]),
    ];
    for (err, expected) in &cases {
        assert_eq!(chain(err.as_ref()), *expected);
    }
    assert!(Keyword.to_string().starts_with("at 0x"));
}

#[test]
fn enums_display_and_chain() {
    let cases: Vec<(AppError, Vec<&str>)> = vec![
        (AppError::Io(io_err("io")), vec!["io"]),
        (AppError::Parse(5, io_err("bad")), vec!["parse 5", "bad"]),
        (AppError::Named { line: 9, source: io_err("n") }, vec!["named 9", "n"]),
        (AppError::from(std::fmt::Error), vec!["from", "an error occurred when formatting an argument"]),
        (AppError::Nothing, vec!["none"]),
    ];
    for (err, expected) in &cases {
        assert_eq!(chain(err), *expected);
    }
    let inner: GenericEnum<ByName> = GenericEnum::Inner(ByName { source: io_err("i") });
    assert_eq!(chain(&inner), ["named", "i"]);
    let optional = GenericEnum::Optional(Some(io_err("o")));
    assert_eq!(chain(&optional), ["optional", "o"]);
    assert!(GenericEnum::<io::Error>::Optional(None).source().is_none());
}
