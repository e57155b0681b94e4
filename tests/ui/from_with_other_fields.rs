#[derive(Debug, kestrix::Error)]
pub enum LoadError {
    #[error("load failed at {line}")]
    Io {
        #[from]
        source: std::io::Error,
        line: usize,
    },
}
