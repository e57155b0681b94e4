use std::backtrace::Backtrace;
use std::io;

// The explicit backtrace is the from field itself, so the second
// backtrace counts as an other field.
#[derive(Debug, kestrix::Error)]
#[error("read failed")]
pub struct ReadError {
    #[from]
    #[backtrace]
    inner: io::Error,
    trace: Backtrace,
}
