#[derive(Debug, kestrix::Error)]
#[error]
pub struct Timeout;
