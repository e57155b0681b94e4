use std::io;

#[derive(Debug, kestrix::Error)]
#[error("read failed")]
#[from]
pub struct ReadError {
    source: io::Error,
}
