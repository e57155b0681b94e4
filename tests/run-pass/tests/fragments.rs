//! Error types whose pieces come through `macro_rules!` fragments: format
//! strings as `$m:literal` and `$m:expr`, tuple indices as `$i:literal`,
//! lifetimes as `$l:lifetime` and field types as `$t:ty`. The compiler
//! hands each such fragment to the derive wrapped in a group without
//! delimiters; the derive must read through it as the compiler does.
//!
//! Names that the derive creates (the `_0` of a tuple field, the local
//! name of a placeholder) resolve where their span says. The cases keep
//! each name and the binding it refers to in one macro context: the
//! shorthands `.name` and `.$i` stand beside the literal they serve.

#![cfg_attr(kestrix_provide, feature(error_generic_member_access))]
#![deny(warnings)]
#![deny(unused_qualifications)]

use std::backtrace::Backtrace;
use std::borrow::Cow;
use std::error::Error as _;
use std::fmt;
use std::io;

use kestrix::Error;
use kestrix_run_pass::chain;

// Format strings and tuple indices.

macro_rules! literal_message {
    ($name:ident, $msg:literal) => {
        #[derive(Debug, Error)]
        #[error($msg, .code)]
        pub struct $name {
            code: u8,
        }
    };
}
literal_message!(FromLiteral, "literal {:>3}");

macro_rules! expr_message {
    ($name:ident, $msg:expr) => {
        #[derive(Debug, Error)]
        #[error($msg)]
        pub struct $name(u8);
    };
}
expr_message!(FromExpr, "expr {0}");

macro_rules! indexed_arguments {
    ($name:ident, $msg:literal, $i:literal, $j:literal, $arg:expr) => {
        #[derive(Debug, Error)]
        #[error($msg, .$j, .$i, $arg)]
        pub struct $name(u8, &'static str);
    };
}
indexed_arguments!(Indexed, "{} then {} and {}", 0, 1, 40 + 2);

macro_rules! variant_messages {
    ($first:literal, $second:expr, $i:literal) => {
        #[derive(Debug, Error)]
        pub enum Variants {
            #[error($first, .line)]
            First { line: u32 },
            #[error($second, .$i)]
            Second(char),
        }
    };
}
variant_messages!("first at {}", "second {:?}", 0);

// Lifetimes in every position a declaration may hold one.

macro_rules! borrowed {
    ($l:lifetime) => {
        #[derive(Debug, Error)]
        #[error("{name}: {text}")]
        pub struct Borrowed<$l, 'b: $l>
        where
            $l: 'b,
        {
            name: &$l str,
            text: Cow<$l, str>,
            rest: &'b [u8],
        }
    };
}
borrowed!('a);

// Field types: a backtrace beside `#[from]`, an optional source, generic
// fields that need inferred bounds, a transparent generic field.

macro_rules! traced {
    ($source:ty, $trace:ty) => {
        #[derive(Debug, Error)]
        #[error("traced")]
        pub struct Traced {
            #[from]
            source: $source,
            trace: $trace,
        }
    };
}
traced!(io::Error, Backtrace);

macro_rules! optional_source {
    ($t:ty) => {
        #[derive(Debug, Error)]
        #[error("optional")]
        pub struct Optional {
            #[source]
            cause: $t,
        }
    };
}
optional_source!(Option<io::Error>);

macro_rules! generic {
    ($shown:ty, $source:ty) => {
        #[derive(Debug, Error)]
        #[error("shown {shown}")]
        pub struct Generic<T, E> {
            shown: $shown,
            #[source]
            source: $source,
        }
    };
}
generic!(T, Option<E>);

macro_rules! transparent {
    ($t:ty) => {
        #[derive(Debug, Error)]
        #[error(transparent)]
        pub struct Transparent<E>(#[from] $t);
    };
}
transparent!(E);

macro_rules! from_variants {
    ($io:ty, $fmt:ty) => {
        #[derive(Debug, Error)]
        pub enum Converted {
            #[error("io")]
            Io(#[from] $io),
            #[error("fmt")]
            Fmt(#[from] $fmt, Backtrace),
        }
    };
}
from_variants!(io::Error, fmt::Error);

fn io_error() -> io::Error {
    io::Error::new(io::ErrorKind::NotFound, "gone")
}

#[test]
fn fragments_display() {
    let borrowed_text = String::from("owned");
    let cases: Vec<(String, &str)> = vec![
        (FromLiteral { code: 7 }.to_string(), "literal   7"),
        (FromExpr(3).to_string(), "expr 3"),
        (Indexed(1, "b").to_string(), "b then 1 and 42"),
        (Variants::First { line: 9 }.to_string(), "first at 9"),
        (Variants::Second('x').to_string(), "second 'x'"),
        (
            Borrowed {
                name: "n",
                text: Cow::Borrowed(borrowed_text.as_str()),
                rest: &[],
            }
            .to_string(),
            "n: owned",
        ),
        (
            Generic::<u8, io::Error> { shown: 5, source: None }.to_string(),
            "shown 5",
        ),
        (Transparent(io_error()).to_string(), "gone"),
    ];
    for (actual, expected) in cases {
        assert_eq!(actual, expected);
    }
}

#[test]
fn fragments_sources() {
    let traced = Traced::from(io_error());
    let _ = traced.trace.status();
    // The backtrace field known by its type through the fragment is the
    // one offered.
    #[cfg(kestrix_provide)]
    assert!(std::ptr::eq(
        std::error::request_ref::<Backtrace>(&traced).unwrap(),
        std::ptr::from_ref(&traced.trace)
    ));
    let cases: Vec<(Vec<String>, Vec<&str>)> = vec![
        (chain(&traced), vec!["traced", "gone"]),
        (
            chain(&Optional { cause: Some(io_error()) }),
            vec!["optional", "gone"],
        ),
        (chain(&Optional { cause: None }), vec!["optional"]),
        (
            chain(&Generic::<&str, io::Error> {
                shown: "s",
                source: Some(io_error()),
            }),
            vec!["shown s", "gone"],
        ),
        (chain(&Transparent::from(io_error())), vec!["gone"]),
        (chain(&Converted::from(io_error())), vec!["io", "gone"]),
        (chain(&Converted::from(fmt::Error)), vec!["fmt", "an error occurred when formatting an argument"]),
    ];
    for (actual, expected) in cases {
        assert_eq!(actual, expected);
    }
    assert!(Indexed(0, "").source().is_none());
}
