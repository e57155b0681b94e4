use std::{fmt, io};

// The second variant lacks a display; that is reported before anything
// about the third.
#[derive(Debug, kestrix::Error)]
pub enum LoadError {
    #[error("first")]
    First,
    Second,
    #[error("third")]
    Third(#[from] io::Error, #[from] fmt::Error),
}
