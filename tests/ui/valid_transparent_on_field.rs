use std::io;

#[derive(Debug, kestrix::Error)]
#[error("read failed")]
pub struct ReadError {
    #[error(transparent)]
    inner: io::Error,
}
