#[derive(Debug, kestrix::Error)]
pub enum Wrapper {
    #[error(transparent)]
    Io {
        #[source]
        inner: std::io::Error,
    },
}
