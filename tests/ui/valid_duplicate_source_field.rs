use std::{fmt, io};

#[derive(Debug, kestrix::Error)]
pub enum LoadError {
    #[error("both")]
    Both(#[source] io::Error, #[source] fmt::Error),
}
