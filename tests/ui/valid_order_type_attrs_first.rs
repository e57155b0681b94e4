use std::io;

// Written last, but #[from] is checked before #[source] and #[backtrace].
#[derive(Debug, kestrix::Error)]
#[error("read failed")]
#[backtrace]
#[source]
#[from]
pub struct ReadError(#[from] io::Error, #[from] io::Error);
