// A backtrace field of a type that cannot hold a captured backtrace, in a
// type whose `From` fills it: reported at the field's type.
use kestrix::Error;

#[derive(Debug, Error)]
#[error("named")]
pub struct Named {
    #[from]
    source: std::io::Error,
    #[backtrace]
    trace: String,
}

#[derive(Debug, Error)]
#[error("optional")]
pub struct Optional {
    #[from]
    source: std::io::Error,
    #[backtrace]
    trace: Option<std::string::String>,
}

#[derive(Debug, Error)]
pub enum Variants {
    #[error("tuple")]
    Tuple(#[from] std::io::Error, #[backtrace] String),
}
