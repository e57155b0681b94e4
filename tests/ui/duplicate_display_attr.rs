#[derive(Debug, kestrix::Error)]
pub enum ParseError {
    #[error("first")]
    #[error("second {0}")]
    Bad(u8),
}
