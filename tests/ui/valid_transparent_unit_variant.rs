#[derive(Debug, kestrix::Error)]
pub enum LoadError {
    #[error("other")]
    Other,
    #[error(transparent)]
    Nothing = 3,
}
