#[derive(Debug, kestrix::Error)]
pub enum Failure {
    #[error()]
    Unknown,
}
