#[derive(Debug, kestrix::Error)]
#[error("read failed")]
pub struct ReadError {
    #[source]
    #[source]
    cause: std::io::Error,
}
