//! Shared helpers of the run-pass tests.

#![deny(warnings)]
#![deny(unused_qualifications)]

use std::error::Error;

/// The messages of an error and of every source below it, down to the root.
#[must_use]
pub fn chain(err: &dyn Error) -> Vec<String> {
    let mut messages = vec![err.to_string()];
    let mut next = err.source();
    while let Some(e) = next {
        messages.push(e.to_string());
        next = e.source();
    }
    messages
}

/// The repository README's examples (the kestrix crate's own README is its
/// documentation, and doctested there), run as doctests.
#[cfg(doctest)]
#[doc = include_str!("../../../README.md")]
pub struct RepositoryReadme;
