#[derive(Debug, kestrix::Error)]
#[error("bad {r#self}")]
pub struct RawSelf {
    value: u8,
}

#[derive(Debug, kestrix::Error)]
pub enum Empty {
    #[error("nothing after {r#} the prefix")]
    A,
}
