#[derive(Debug, kestrix::Error)]
#[error(transparent)]
#[error(transparent)]
pub struct Wrapper(std::io::Error);
