#[derive(Debug, kestrix::Error)]
pub enum LoadError {
    #[error("load failed")]
    Both(#[from] std::io::Error, #[from] std::fmt::Error),
}
