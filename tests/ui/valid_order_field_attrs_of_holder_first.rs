use std::{fmt, io};

// The misplaced field display comes first in the text, but the duplicate
// #[from] of the same struct is found first.
#[derive(Debug, kestrix::Error)]
#[error("read failed")]
pub struct ReadError {
    #[error("inner")]
    code: u32,
    #[from]
    io: io::Error,
    #[from]
    fmt: fmt::Error,
}
