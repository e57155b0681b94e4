use std::io;

#[derive(Debug, kestrix::Error)]
#[source]
pub enum LoadError {
    #[error("io")]
    Io(io::Error),
}
