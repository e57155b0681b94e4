use std::io;

// The variant keeps its own marker and receives a copy of the enum's
// display, so the enum's attribute is the one reported.
#[derive(Debug, kestrix::Error)]
#[error("load failed")]
pub enum LoadError {
    #[error(transparent)]
    Io(io::Error),
    Missing,
}
