use std::io;

#[derive(Debug, kestrix::Error)]
#[error(transparent)]
pub struct Wrapped {
    #[source]
    inner: io::Error,
}
