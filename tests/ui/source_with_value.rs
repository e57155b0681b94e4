#[derive(Debug, kestrix::Error)]
#[error("read failed")]
pub struct ReadError {
    #[source = "io"]
    cause: std::io::Error,
}
