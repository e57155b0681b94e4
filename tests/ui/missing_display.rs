#[derive(Debug, kestrix::Error)]
pub enum LoadError {
    #[error("read failed")]
    Read(#[from] std::io::Error),
    /// Documented, but with no display attribute.
    Parse { line: usize },
}
