#[derive(Debug, kestrix::Error)]
#[from]
#[error("read failed")]
pub struct ReadError(std::io::Error);
