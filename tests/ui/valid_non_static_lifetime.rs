use std::io;

#[derive(Debug, kestrix::Error)]
#[error("read failed")]
pub struct ReadError<'a> {
    #[source]
    inner: &'a io::Error,
}
