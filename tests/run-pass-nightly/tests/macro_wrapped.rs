//! `provide` of error types whose derive is written inside a user's
//! `macro_rules!`: the `self` and the `Option` paths that the derive writes
//! must bind to its own method, whichever macro the declaration came
//! through.

#![feature(error_generic_member_access)]
#![deny(warnings)]
#![deny(unused_qualifications)]

use std::backtrace::Backtrace;

use kestrix_run_pass_nightly::{backtrace_of, offers};

macro_rules! with_derive {
    ($item:item) => {
        #[derive(Debug, kestrix::Error)]
        $item
    };
}

with_derive! {
    #[error("inner")]
    pub struct Inner { backtrace: Backtrace }
}
with_derive! {
    #[error("own")]
    pub struct Own { backtrace: Backtrace }
}
with_derive! {
    #[error("source first")]
    pub struct SourceFirst { #[source] cause: Inner, backtrace: Backtrace }
}
with_derive! {
    #[error("optional source")]
    pub struct OptionalSource { source: Option<Inner>, #[backtrace] backtrace: Option<Backtrace> }
}
with_derive! {
    #[error("source is the backtrace")]
    pub struct SourceIsBacktrace(#[from] #[backtrace] Inner);
}
with_derive! {
    pub enum Arms {
        #[error("typed")]
        Typed { source: Inner, backtrace: Backtrace },
        #[error("optional")]
        Optional(#[source] #[backtrace] Option<Inner>),
        #[error("own")]
        Own(Own),
    }
}

fn inner() -> Inner {
    Inner { backtrace: Backtrace::force_capture() }
}

#[test]
fn structs_offer_the_source_backtrace_first() {
    let err = Own { backtrace: Backtrace::force_capture() };
    assert!(offers(&err, &err.backtrace));
    let err = SourceFirst { cause: inner(), backtrace: Backtrace::force_capture() };
    assert!(offers(&err, &err.cause.backtrace));
    let err = OptionalSource { source: Some(inner()), backtrace: None };
    assert!(offers(&err, &err.source.as_ref().unwrap().backtrace));
    let err = OptionalSource { source: None, backtrace: Some(Backtrace::force_capture()) };
    assert!(offers(&err, err.backtrace.as_ref().unwrap()));
    let err = SourceIsBacktrace::from(inner());
    assert!(offers(&err, &err.0.backtrace));
}

#[test]
fn enum_arms_offer_the_source_backtrace_first() {
    let err = Arms::Typed { source: inner(), backtrace: Backtrace::force_capture() };
    let Arms::Typed { source, .. } = &err else { unreachable!() };
    assert!(offers(&err, &source.backtrace));
    let err = Arms::Optional(Some(inner()));
    let Arms::Optional(Some(source)) = &err else { unreachable!() };
    assert!(offers(&err, &source.backtrace));
    assert!(backtrace_of(&Arms::Optional(None)).is_none());
    assert!(backtrace_of(&Arms::Own(Own { backtrace: Backtrace::force_capture() })).is_none());
}
