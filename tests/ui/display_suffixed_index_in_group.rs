#[derive(Debug, kestrix::Error)]
#[error("code {}", [1, 2, (.1usize)][0])]
pub struct Code(u8, u8);
