use std::io;

#[derive(Debug, kestrix::Error)]
pub enum LoadError {
    #[error("read")]
    Read(#[from] io::Error),
    #[error("write")]
    Write {
        #[from]
        inner: io::Error,
    },
}
