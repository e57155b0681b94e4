//! `provide`: which backtrace a derived error offers, for every way a
//! struct or an enum variant can hold one.

#![feature(error_generic_member_access)]
#![deny(warnings)]
#![deny(unused_qualifications)]

use std::backtrace::Backtrace;
use std::error::Error as _;

use kestrix::Error;
use kestrix_run_pass_nightly::{backtrace_of, offers};

#[derive(Debug, Error)]
#[error("plain")]
struct Plain;

#[derive(Debug, Error)]
#[error("inner")]
struct Inner {
    backtrace: Backtrace,
}

fn make_inner() -> Inner {
    Inner { backtrace: Backtrace::force_capture() }
}

#[derive(Debug, Error)]
#[error("only a backtrace")]
struct OnlyBacktrace {
    backtrace: Backtrace,
}

#[test]
fn backtrace_only() {
    let err = OnlyBacktrace { backtrace: Backtrace::force_capture() };
    assert!(offers(&err, &err.backtrace));
    assert!(backtrace_of(&Plain).is_none());
}

#[derive(Debug, Error)]
#[error("source and backtrace")]
struct SourceAndBacktrace {
    #[from]
    source: Plain,
    backtrace: Backtrace,
}

#[derive(Debug, Error)]
#[error("source first")]
struct SourceFirst {
    source: Inner,
    backtrace: Backtrace,
}

#[derive(Debug, Error)]
#[error("marked backtrace beside a source")]
struct MarkedBesideSource {
    #[source]
    cause: Inner,
    #[backtrace]
    trace: Backtrace,
}

#[test]
fn source_plus_separate_backtrace() {
    // The source offers nothing, so the struct's own (captured by From).
    let err = SourceAndBacktrace::from(Plain);
    assert!(offers(&err, &err.backtrace));
    assert!(err.source().is_some());

    // The source is asked first and its backtrace wins.
    let err = SourceFirst { source: make_inner(), backtrace: Backtrace::force_capture() };
    assert!(offers(&err, &err.source.backtrace));

    // An explicitly marked backtrace of a struct still comes after the
    // source.
    let err = MarkedBesideSource { cause: make_inner(), trace: Backtrace::force_capture() };
    assert!(offers(&err, &err.cause.backtrace));
    let _ = &err.trace;
}

#[derive(Debug, Error)]
#[error("source is the backtrace")]
struct SourceIsBacktrace {
    #[source]
    #[backtrace]
    inner: Inner,
}

#[derive(Debug, Error)]
#[error("from is the backtrace")]
struct FromIsBacktrace {
    #[from]
    #[backtrace]
    source: Plain,
}

#[test]
fn source_that_is_the_backtrace() {
    let err = SourceIsBacktrace { inner: make_inner() };
    assert!(offers(&err, &err.inner.backtrace));
    // Only forwarded: a source without a backtrace gives none.
    let err = FromIsBacktrace::from(Plain);
    assert!(backtrace_of(&err).is_none());
    assert!(err.source().is_some());
}

#[derive(Debug, Error)]
#[error("optional backtrace")]
struct OptionalBacktrace {
    #[backtrace]
    backtrace: Option<Backtrace>,
}

#[derive(Debug, Error)]
#[error("optional source")]
struct OptionalSource {
    #[from]
    source: Option<Inner>,
    #[backtrace]
    backtrace: Option<Backtrace>,
}

#[test]
fn optional_backtraces_and_sources() {
    let err = OptionalBacktrace { backtrace: Some(Backtrace::force_capture()) };
    assert!(offers(&err, err.backtrace.as_ref().unwrap()));
    let err = OptionalBacktrace { backtrace: None };
    assert!(backtrace_of(&err).is_none());

    // From fills an optional backtrace with Some; a present source wins.
    let err = OptionalSource::from(make_inner());
    assert!(err.backtrace.is_some());
    assert!(offers(&err, &err.source.as_ref().unwrap().backtrace));
    // Without a source, the struct's own.
    let err = OptionalSource { source: None, backtrace: Some(Backtrace::force_capture()) };
    assert!(offers(&err, err.backtrace.as_ref().unwrap()));
}

#[derive(Debug, Error)]
#[error("boxed")]
struct Boxed {
    source: Box<dyn std::error::Error + Send + Sync>,
    backtrace: Backtrace,
}

#[test]
fn boxed_sources_forward_the_request() {
    let err = Boxed { source: Box::new(make_inner()), backtrace: Backtrace::force_capture() };
    let inner = err.source.downcast_ref::<Inner>().unwrap();
    assert!(offers(&err, &inner.backtrace));
    let err = Boxed { source: Box::new(Plain), backtrace: Backtrace::force_capture() };
    assert!(offers(&err, &err.backtrace));
}

#[derive(Debug, Error)]
enum Arms {
    // (1) a backtrace by its type beside a source: the source first.
    #[error("typed, inner first")]
    Typed { source: Inner, backtrace: Backtrace },
    #[error("typed, own")]
    TypedOwn { source: Plain, backtrace: Backtrace },
    #[error("from with a captured backtrace")]
    FromCaptured(#[from] Plain, Backtrace),
    // (2) the source is the backtrace.
    #[error("source is the backtrace")]
    SourceIs {
        #[source]
        #[backtrace]
        inner: Inner,
    },
    #[error("optional source is the backtrace")]
    OptionalSourceIs(#[source] #[backtrace] Option<Inner>),
    // (3) an explicit backtrace beside a source: only the backtrace.
    #[error("explicit")]
    Explicit {
        #[source]
        inner: Inner,
        #[backtrace]
        trace: Backtrace,
    },
    #[error("optional explicit")]
    OptionalExplicit(#[backtrace] Option<Backtrace>),
    // (4) no backtrace at all.
    #[error("none")]
    Nothing,
}

#[test]
fn enum_provide_arms() {
    let err = Arms::Typed { source: make_inner(), backtrace: Backtrace::force_capture() };
    let Arms::Typed { source, .. } = &err else { unreachable!() };
    assert!(offers(&err, &source.backtrace));

    let err = Arms::TypedOwn { source: Plain, backtrace: Backtrace::force_capture() };
    let Arms::TypedOwn { backtrace, .. } = &err else { unreachable!() };
    assert!(offers(&err, backtrace));

    let err = Arms::from(Plain);
    let Arms::FromCaptured(_, backtrace) = &err else { unreachable!() };
    assert!(offers(&err, backtrace));

    let err = Arms::SourceIs { inner: make_inner() };
    let Arms::SourceIs { inner } = &err else { unreachable!() };
    assert!(offers(&err, &inner.backtrace));

    let err = Arms::OptionalSourceIs(Some(make_inner()));
    let Arms::OptionalSourceIs(Some(inner)) = &err else { unreachable!() };
    assert!(offers(&err, &inner.backtrace));
    assert!(backtrace_of(&Arms::OptionalSourceIs(None)).is_none());

    let err = Arms::Explicit { inner: make_inner(), trace: Backtrace::force_capture() };
    let Arms::Explicit { trace, inner } = &err else { unreachable!() };
    assert!(offers(&err, trace));
    assert!(err.source().is_some_and(|s| std::ptr::eq(
        std::ptr::from_ref(s).cast::<()>(),
        std::ptr::from_ref(inner).cast::<()>()
    )));

    let err = Arms::OptionalExplicit(Some(Backtrace::force_capture()));
    let Arms::OptionalExplicit(Some(trace)) = &err else { unreachable!() };
    assert!(offers(&err, trace));
    assert!(backtrace_of(&Arms::OptionalExplicit(None)).is_none());

    assert!(backtrace_of(&Arms::Nothing).is_none());
}
