#[derive(Debug, kestrix::Error)]
#[error(transparent, "also this")]
pub struct Wrapper(std::io::Error);
