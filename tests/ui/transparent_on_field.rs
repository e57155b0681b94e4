#[derive(Debug, kestrix::Error)]
#[error("load failed")]
pub struct LoadError {
    #[error(transparent)]
    io: std::io::Error,
}
