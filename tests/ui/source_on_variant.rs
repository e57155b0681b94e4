#[derive(Debug, kestrix::Error)]
pub enum LoadError {
    #[error("read failed")]
    #[source]
    Read(std::io::Error),
}
