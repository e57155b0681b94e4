#[derive(Debug, kestrix::Error)]
#[error("read failed")]
pub struct ReadError {
    cause: std::io::Error,
    #[backtrace()]
    trace: std::backtrace::Backtrace,
}
