use std::io;

#[derive(Debug, kestrix::Error)]
pub enum LoadError {
    #[error("first")]
    First,
    Second(#[from] io::Error, u32),
}
