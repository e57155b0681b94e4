#[derive(Debug, kestrix::Error)]
#[error(transparent)]
#[error("wrapped")]
pub struct Wrapper(std::io::Error);
