//! The derive in an edition 2015 crate: trait objects without `dyn`, and
//! `async`, `try` and `dyn` as plain identifiers. The bare trait objects
//! warn in this edition; that lint is allowed, every other warning denied.
//! The field types are the forms found in real crates, so clippy's opinion
//! of their complexity is allowed too.
#![deny(warnings)]
#![allow(bare_trait_objects, clippy::type_complexity)]

include!("../../common.rs");

use std::fmt;
use std::io;
use std::iter::Peekable;
use std::sync::Arc;

/// What a writer is handed.
pub struct Record;

/// Trait objects without `dyn`, with bounds, as source and as data.
#[derive(kestrix::Error)]
#[error("sink {name} failed")]
pub struct Sink {
    pub name: String,
    #[source]
    pub cause: Box<std::error::Error + Send + Sync>,
    pub format: Box<Fn(&mut fmt::Formatter, &Record) -> io::Result<()> + Sync + Send>,
    pub shared: Arc<fmt::Debug + 'static>,
    pub rest: Peekable<Box<Iterator<Item = i32> + Send>>,
}

impl fmt::Debug for Sink {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.debug_struct("Sink").field("name", &self.name).finish_non_exhaustive()
    }
}

/// A parenthesised bare trait object behind a lifetime-generic reference.
#[derive(kestrix::Error)]
#[error("cannot write {what}")]
pub struct WriteFailed<'a> {
    pub what: &'static str,
    pub out: &'a mut (fmt::Write + 'a),
}

impl fmt::Debug for WriteFailed<'_> {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.debug_struct("WriteFailed").field("what", &self.what).finish_non_exhaustive()
    }
}

/// Named fn-pointer parameters, and the later keywords as names.
#[derive(Debug, kestrix::Error)]
pub enum Legacy {
    #[error("callback {}", (.0)(1))]
    Callback(fn(x: u8) -> u8),
    #[error("{async} {try} {dyn}")]
    Words { async: u8, try: u8, dyn: u8 },
}

#[cfg(test)]
mod tests {
    use super::*;
    use std::error::Error as _;

    fn twice(x: u8) -> u8 {
        x * 2
    }

    #[test]
    fn bare_trait_objects_and_old_names() {
        let sink = Sink {
            name: "log".into(),
            cause: Box::new(Parse::At(1)),
            format: Box::new(|_, _| Ok(())),
            shared: Arc::new(5),
            rest: (Box::new(vec![1, 2].into_iter()) as Box<Iterator<Item = i32> + Send>)
                .peekable(),
        };
        assert_eq!(sink.to_string(), "sink log failed");
        assert_eq!(sink.source().unwrap().to_string(), "bad token at 0x1");
        let mut text = String::new();
        let failed = WriteFailed { what: "x", out: &mut text };
        assert_eq!(failed.to_string(), "cannot write x");
        assert!(failed.source().is_none());
        assert_eq!(Legacy::Callback(twice).to_string(), "callback 2");
        let words = Legacy::Words { async: 1, try: 2, dyn: 3 };
        assert_eq!(words.to_string(), "1 2 3");
    }
}
