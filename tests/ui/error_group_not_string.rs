#[derive(Debug, kestrix::Error)]
#[error(("not found"))]
pub struct NotFound;
