#[derive(Debug, kestrix::Error)]
#[error("read failed")]
pub struct ReadError {
    #[backtrace]
    #[backtrace]
    trace: std::backtrace::Backtrace,
}
