// Two misuses: only the first in validation order is reported.
#[derive(Debug, kestrix::Error)]
pub enum LoadError {
    #[error("read failed")]
    Read(#[from] std::io::Error, #[from] std::fmt::Error),
    Parse,
}
