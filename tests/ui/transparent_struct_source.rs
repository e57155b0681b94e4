#[derive(Debug, kestrix::Error)]
#[error(transparent)]
pub struct Wrapper(#[source] std::io::Error);
