// A source field whose type is not an error type: the message names the
// type and `std::error::Error`, at the attribute or field that makes it the
// source.
use kestrix::Error;

#[derive(Debug, Error)]
#[error("marked")]
pub struct Marked {
    #[source]
    cause: String,
}

#[derive(Debug, Error)]
#[error("by name")]
pub struct ByName {
    source: u32,
}

#[derive(Debug, Error)]
#[error("optional")]
pub struct Optional {
    #[source]
    cause: Option<String>,
}

#[derive(Debug, Error)]
#[error(transparent)]
pub struct Transparent(std::time::Duration);

#[derive(Debug, Error)]
pub enum Variants {
    #[error("from")]
    From(#[from] String),
    #[error("optional")]
    Optional { source: Option<u8> },
    #[error(transparent)]
    Transparent(Vec<u8>),
}
