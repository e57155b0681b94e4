// The display attribute handed down from the enum is the one underlined.
#[derive(Debug, kestrix::Error)]
#[error("load failed")]
pub enum LoadError {
    #[error(transparent)]
    Io(std::io::Error),
}
