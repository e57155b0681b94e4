use std::io;

#[derive(Debug, kestrix::Error)]
#[error("read failed")]
pub struct ReadError {
    #[from]
    primary: io::Error,
    #[source]
    secondary: io::Error,
}
