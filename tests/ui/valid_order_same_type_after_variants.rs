use std::io;

// Two variants convert from io::Error, but the variant without a display
// comes later and is reported first.
#[derive(Debug, kestrix::Error)]
pub enum LoadError {
    #[error("read")]
    Read(#[from] io::Error),
    #[error("write")]
    Write(#[from] io::Error),
    Other,
}
