use std::io;

#[derive(Debug, kestrix::Error)]
#[error(transparent)]
#[error("wrapped: {0}")]
pub struct Wrapped(io::Error);
