#[derive(Debug, kestrix::Error)]
pub enum LoadError {
    #[error("not found")]
    NotFound,
    /// Has no display of its own.
    Denied { user: String },
}
