//! The README's nightly build script: the derive works with it on every
//! compiler, `provide` offers the backtrace where the compiler has it, and
//! the README shows exactly this crate's build script.

#![cfg_attr(kestrix_provide, feature(error_generic_member_access))]

use std::error::Error as _;

use kestrix_provide_recipe::header;

#[test]
fn the_derive_works_with_the_recipe() {
    let err = header("x").unwrap_err();
    assert_eq!(err.to_string(), "bad header");
    assert!(err.source().is_some());
}

#[cfg(kestrix_provide)]
#[test]
fn provide_offers_the_backtrace() {
    let err = header("x").unwrap_err();
    let own: &std::backtrace::Backtrace = &err.backtrace;
    let offered = std::error::request_ref::<std::backtrace::Backtrace>(&err);
    assert!(offered.is_some_and(|b| std::ptr::eq(b, own)));
}

#[test]
fn the_readme_shows_this_build_script() {
    let readme = include_str!("../../../crates/kestrix/README.md");
    let block = format!("```rust,no_run\n{}```\n", include_str!("../build.rs"));
    assert!(
        readme.contains(&block),
        "the README's nightly recipe is not tests/provide-recipe/build.rs; the README should show\n{block}"
    );
}
