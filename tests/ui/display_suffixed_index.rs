#[derive(Debug, kestrix::Error)]
#[error("code {}", .0u8)]
pub struct Code(u8);
