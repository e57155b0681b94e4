use std::{fmt, io};

#[derive(Debug, kestrix::Error)]
#[error(transparent)]
pub struct Wrapped {
    #[from]
    io: io::Error,
    #[from]
    fmt: fmt::Error,
}
