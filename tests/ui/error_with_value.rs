#[derive(Debug, kestrix::Error)]
#[error = "timed out"]
pub struct Timeout;
