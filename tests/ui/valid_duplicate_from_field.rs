use std::{fmt, io};

#[derive(Debug, kestrix::Error)]
#[error("read failed")]
pub struct ReadError {
    #[from]
    io: io::Error,
    #[from]
    fmt: fmt::Error,
}
