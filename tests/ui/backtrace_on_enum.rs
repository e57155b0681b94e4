#[derive(Debug, kestrix::Error)]
#[backtrace]
pub enum LoadError {
    #[error("read failed")]
    Read(std::io::Error),
}
