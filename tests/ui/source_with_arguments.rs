#[derive(Debug, kestrix::Error)]
#[error("read failed")]
pub struct ReadError {
    #[source(std::io::Error)]
    cause: std::io::Error,
}
