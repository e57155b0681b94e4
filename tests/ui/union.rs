#[derive(kestrix::Error)]
pub union Bits {
    word: u32,
    bytes: [u8; 4],
}
