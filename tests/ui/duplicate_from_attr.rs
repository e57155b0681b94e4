#[derive(Debug, kestrix::Error)]
#[error("read failed")]
pub struct ReadError(#[from] #[from] std::io::Error);
