#[derive(Debug, kestrix::Error)]
#[error("load failed")]
pub struct LoadError {
    #[error("io")]
    io: std::io::Error,
}
