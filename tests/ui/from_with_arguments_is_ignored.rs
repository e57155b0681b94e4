// `#[from(...)]` and `#[from = ...]` are not this derive's: no From impl,
// no error.
#[derive(Debug, kestrix::Error)]
#[error("read failed")]
pub struct ReadError {
    #[from(Other)]
    #[source]
    cause: std::io::Error,
    #[from = "x"]
    path: String,
}
