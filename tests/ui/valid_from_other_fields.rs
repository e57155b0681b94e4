use std::io;

#[derive(Debug, kestrix::Error)]
#[error("read failed")]
pub struct ReadError {
    #[from]
    inner: io::Error,
    path: String,
}
