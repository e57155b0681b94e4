#[derive(Debug, kestrix::Error)]
#[error("load failed")]
pub struct LoadError {
    #[backtrace]
    first: std::backtrace::Backtrace,
    #[backtrace]
    second: std::backtrace::Backtrace,
}
