use std::io;

// The marker comes from the enum, so the variant is what gets underlined.
#[derive(Debug, kestrix::Error)]
#[error(transparent)]
pub enum LoadError {
    Io(io::Error),
    Both(io::Error, std::fmt::Error),
}
