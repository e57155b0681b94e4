use std::backtrace::Backtrace;

#[derive(Debug, kestrix::Error)]
#[error("two traces")]
pub struct Traced {
    #[backtrace]
    first: Backtrace,
    code: u32,
    #[backtrace]
    second: Backtrace,
}
