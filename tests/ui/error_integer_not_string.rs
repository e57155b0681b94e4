#[derive(Debug, kestrix::Error)]
#[error(404)]
pub struct NotFound;
