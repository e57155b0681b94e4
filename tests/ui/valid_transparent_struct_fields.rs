use std::io;

#[derive(Debug, kestrix::Error)]
#[error(transparent)]
pub struct Wrapped {
    inner: io::Error,
    context: String,
}
