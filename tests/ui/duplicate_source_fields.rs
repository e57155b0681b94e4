#[derive(Debug, kestrix::Error)]
#[error("load failed")]
pub struct LoadError {
    #[source]
    io: std::io::Error,
    #[source]
    fmt: std::fmt::Error,
}
