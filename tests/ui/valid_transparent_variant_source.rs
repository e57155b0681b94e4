use std::io;

#[derive(Debug, kestrix::Error)]
pub enum LoadError {
    #[error(transparent)]
    Io(#[source] io::Error),
}
