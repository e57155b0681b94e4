#[derive(Debug, kestrix::Error)]
pub enum LoadError {
    #[error("read failed")]
    Read(#[from] std::io::Error),
    #[error("write failed")]
    Write(#[from] std::io::Error),
}
