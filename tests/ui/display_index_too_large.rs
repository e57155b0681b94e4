#[derive(Debug, kestrix::Error)]
#[error("code {}", .99999999999)]
pub struct Code(u8);
