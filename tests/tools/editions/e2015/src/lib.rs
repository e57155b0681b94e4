//! The derive in an edition 2015 crate, with the 2018 migration lints
//! denied. Paths that the derive writes resolve by the derive's own
//! edition, so `::core::…` works here although 2015 reads a leading `::` as
//! this crate's root.
#![cfg_attr(kestrix_provide, feature(error_generic_member_access))]
#![deny(warnings, rust_2018_compatibility, rust_2018_idioms)]

include!("../../common.rs");

use std::backtrace::Backtrace;

/// `provide` reads optional sources and backtraces through
/// `::core::option::Option::Some`, written at the source field.
#[derive(Debug, kestrix::Error)]
#[error("optional source")]
pub struct OptionalSource {
    pub source: Option<Parse>,
    #[backtrace]
    pub backtrace: Option<Backtrace>,
}

/// The same in enum arms, and a source that is its own backtrace.
#[derive(Debug, kestrix::Error)]
pub enum Arms {
    #[error("optional")]
    Optional(#[source] #[backtrace] Option<OptionalSource>),
    #[error("typed")]
    Typed { source: Parse, backtrace: Backtrace },
}

/// The derive written inside a macro of this crate.
macro_rules! with_derive {
    ($item:item) => {
        #[derive(Debug, kestrix::Error)]
        $item
    };
}

with_derive! {
    #[error("wrapped {0}")]
    pub struct MacroWrapped(pub u8, #[source] pub Option<Parse>, pub Backtrace);
}

#[cfg(test)]
mod tests {
    use super::*;
    use std::error::Error as _;

    #[test]
    fn optional_sources() {
        let e = OptionalSource { source: Some(Parse::At(1)), backtrace: None };
        assert_eq!(e.source().unwrap().to_string(), "bad token at 0x1");
        let a = Arms::Optional(None);
        assert!(a.source().is_none());
        let w = MacroWrapped(2, Some(Parse::At(3)), Backtrace::disabled());
        assert_eq!(w.to_string(), "wrapped 2");
        assert_eq!(w.source().unwrap().to_string(), "bad token at 0x3");
    }

    #[cfg(kestrix_provide)]
    #[test]
    fn provide_through_options() {
        use std::error::request_ref;
        let e = OptionalSource { source: None, backtrace: Some(Backtrace::force_capture()) };
        assert!(request_ref::<Backtrace>(&e).is_some());
        let a = Arms::Optional(Some(e));
        assert!(request_ref::<Backtrace>(&a).is_some());
        let w = MacroWrapped(0, None, Backtrace::force_capture());
        assert!(request_ref::<Backtrace>(&w).is_some());
    }
}
