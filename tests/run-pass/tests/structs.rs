//! Structs: display strings, source chains, `From` with `?`, transparent
//! and generic structs, boxed and optional sources.

#![cfg_attr(kestrix_provide, feature(error_generic_member_access))]
#![deny(warnings)]
#![deny(unused_qualifications)]

use std::backtrace::Backtrace;
use std::error::Error as _;
use std::fmt;
use std::io;
use std::path::PathBuf;

use kestrix::Error;
use kestrix_run_pass::chain;

#[derive(Debug, Error)]
#[error("leaf failed")]
struct Leaf;

#[derive(Debug, Error)]
#[error("middle over {source}")]
struct Middle {
    source: Leaf,
}

#[derive(Debug, Error)]
#[error("top")]
struct Top {
    #[from]
    inner: Middle,
}

fn middle() -> Result<(), Middle> {
    Err(Middle { source: Leaf })
}

fn top() -> Result<(), Top> {
    middle()?;
    Ok(())
}

#[test]
fn source_chain_walks_to_the_root() {
    let err = top().unwrap_err();
    assert_eq!(chain(&err), ["top", "middle over leaf failed", "leaf failed"]);
}

#[test]
fn unit_struct_has_no_source() {
    assert!(Leaf.source().is_none());
    assert_eq!(Leaf.to_string(), "leaf failed");
}

#[derive(Debug, Error)]
#[error("read failed: {source}")]
struct ReadError {
    #[from]
    source: io::Error,
    backtrace: Backtrace,
}

fn read() -> Result<(), ReadError> {
    Err(io::Error::new(io::ErrorKind::NotFound, "no such file"))?;
    Ok(())
}

#[test]
fn from_captures_and_displays_the_source() {
    let err = read().unwrap_err();
    assert_eq!(err.to_string(), "read failed: no such file");
    assert_eq!(err.source.kind(), io::ErrorKind::NotFound);
    // The captured backtrace is a real one (possibly disabled).
    let _ = err.backtrace.status();
    assert_eq!(chain(&err), ["read failed: no such file", "no such file"]);
}

#[derive(Debug, Error)]
#[error("tuple {0} and {1:?}")]
struct Tuple(u8, String);

#[derive(Debug, Error)]
#[error("code {code:#x}, width {code:>6}, named {name}")]
struct Formats {
    code: u32,
    name: &'static str,
}

#[derive(Debug, Error)]
#[error("{msg} ({n} items)", msg = .label.to_uppercase(), n = .items.len())]
struct Args {
    label: String,
    items: Vec<u8>,
}

#[derive(Debug, Error)]
#[error("{}+{}={}", .0, .1, .0 + .1)]
struct Positional(i32, i32);

#[test]
fn display_strings() {
    assert_eq!(Tuple(7, "x".into()).to_string(), "tuple 7 and \"x\"");
    assert_eq!(
        Formats { code: 255, name: "n" }.to_string(),
        "code 0xff, width    255, named n"
    );
    let args = Args { label: "abc".into(), items: vec![1, 2] };
    assert_eq!(args.to_string(), "ABC (2 items)");
    assert_eq!(Positional(2, 3).to_string(), "2+3=5");
}

#[derive(Debug, Error)]
#[error("cannot open {path}")]
struct OpenByName {
    path: PathBuf,
}

#[derive(Debug, Error)]
#[error("cannot open {}", .path.display())]
struct OpenPositional {
    path: PathBuf,
}

#[test]
fn path_fields_display() {
    let path = PathBuf::from("/etc/kestrix.toml");
    assert_eq!(
        OpenByName { path: path.clone() }.to_string(),
        "cannot open /etc/kestrix.toml"
    );
    assert_eq!(
        OpenPositional { path }.to_string(),
        "cannot open /etc/kestrix.toml"
    );
}

#[derive(Debug, Error)]
#[error(transparent)]
struct Transparent(Middle);

#[derive(Debug, Error)]
#[error(transparent)]
struct TransparentNamed {
    #[from]
    inner: io::Error,
}

#[test]
fn transparent_forwards_display_and_source() {
    let err = Transparent(Middle { source: Leaf });
    assert_eq!(err.to_string(), "middle over leaf failed");
    // The source of a transparent error is its field's source, not the field.
    assert_eq!(chain(&err), ["middle over leaf failed", "leaf failed"]);

    let err = TransparentNamed::from(io::Error::other("inner"));
    assert_eq!(err.to_string(), "inner");
    assert!(err.source().is_none());
    assert_eq!(err.inner.kind(), io::ErrorKind::Other);
}

#[derive(Debug, Error)]
#[error("generic over {inner}")]
struct Generic<E> {
    #[source]
    inner: E,
}

#[derive(Debug, Error)]
#[error(transparent)]
struct GenericTransparent<E>(E);

#[derive(Debug, Error)]
#[error("value {value:?} at {at}")]
struct GenericDisplay<T, U> {
    value: T,
    at: U,
}

#[derive(Debug, Error)]
#[error("optional generic")]
struct GenericOptional<E> {
    source: Option<E>,
}

#[derive(Debug, Error)]
#[error("from generic")]
struct GenericFrom<E: fmt::Debug>
where
    E: Clone,
{
    #[from]
    source: E,
}

#[derive(Debug, Clone, Error)]
#[error("cloneable")]
struct Cloneable;

#[test]
fn generic_structs_at_concrete_types() {
    let err = Generic { inner: Middle { source: Leaf } };
    assert_eq!(
        chain(&err),
        ["generic over middle over leaf failed", "middle over leaf failed", "leaf failed"]
    );

    let err = GenericTransparent(Middle { source: Leaf });
    assert_eq!(chain(&err), ["middle over leaf failed", "leaf failed"]);

    let err = GenericDisplay { value: vec![1, 2], at: 'x' };
    assert_eq!(err.to_string(), "value [1, 2] at x");

    let some = GenericOptional { source: Some(Leaf) };
    assert_eq!(chain(&some), ["optional generic", "leaf failed"]);
    let none: GenericOptional<Leaf> = GenericOptional { source: None };
    assert!(none.source().is_none());

    let err = GenericFrom::from(Cloneable);
    assert_eq!(chain(&err), ["from generic", "cloneable"]);
}

#[derive(Debug, Error)]
#[error("lifetime {name}")]
struct WithLifetime<'a> {
    name: &'a str,
}

#[derive(Debug, Error)]
#[error("const {}", N)]
struct WithConst<const N: usize> {
    data: [u8; N],
}

#[test]
fn lifetime_and_const_parameters() {
    let name = String::from("n");
    assert_eq!(WithLifetime { name: &name }.to_string(), "lifetime n");
    let err = WithConst { data: [0; 3] };
    assert_eq!(err.to_string(), "const 3");
    assert_eq!(err.data.len(), 3);
}

#[derive(Debug, Error)]
#[error("boxed send sync")]
struct BoxedSendSync {
    #[from]
    source: Box<dyn std::error::Error + Send + Sync>,
}

#[derive(Debug, Error)]
#[error("boxed")]
struct Boxed {
    #[source]
    cause: Box<dyn std::error::Error>,
}

#[derive(Debug, Error)]
#[error("boxed send")]
struct BoxedSend {
    source: Box<dyn std::error::Error + Send>,
}

#[test]
fn boxed_trait_object_sources() {
    let err = BoxedSendSync::from(Box::<dyn std::error::Error + Send + Sync>::from("root"));
    assert_eq!(chain(&err), ["boxed send sync", "root"]);
    let err = Boxed { cause: Box::new(Middle { source: Leaf }) };
    assert_eq!(chain(&err), ["boxed", "middle over leaf failed", "leaf failed"]);
    let err = BoxedSend { source: Box::new(Leaf) };
    assert_eq!(chain(&err), ["boxed send", "leaf failed"]);
}

#[derive(Debug, Error)]
#[error("maybe")]
struct Maybe {
    #[from]
    source: Option<io::Error>,
}

#[test]
fn optional_sources() {
    let none = Maybe { source: None };
    assert!(none.source().is_none());
    let err = Maybe::from(io::Error::other("present"));
    assert_eq!(chain(&err), ["maybe", "present"]);
}

#[derive(Debug, Error)]
#[error("{source:?} / {r#type}")]
struct RawAndDebug {
    source: Leaf,
    r#type: u8,
}

#[test]
fn raw_identifiers_and_debug_of_source() {
    let err = RawAndDebug { source: Leaf, r#type: 4 };
    assert_eq!(err.to_string(), "Leaf / 4");
    assert_eq!(chain(&err).len(), 2);
}

#[derive(Debug, Error)]
struct NoDisplay {
    source: Leaf,
}

impl fmt::Display for NoDisplay {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("hand written")
    }
}

#[test]
fn without_display_attribute_the_user_writes_display() {
    let err = NoDisplay { source: Leaf };
    assert_eq!(chain(&err), ["hand written", "leaf failed"]);
}
