#[derive(Debug, kestrix::Error)]
#[error(transparent)]
pub struct Wrapper {
    inner: std::io::Error,
    path: String,
}
