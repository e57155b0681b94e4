use std::io;

#[derive(Debug, kestrix::Error)]
#[error("read failed")]
pub struct ReadError {
    #[error("inner")]
    inner: io::Error,
}
