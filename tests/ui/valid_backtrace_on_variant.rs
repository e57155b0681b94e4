use std::backtrace::Backtrace;

#[derive(Debug, kestrix::Error)]
pub enum LoadError {
    #[error("first")]
    First,
    #[error("second")]
    #[backtrace]
    Second(Backtrace),
}
