// Inherited from the enum: the variant is underlined, not the attribute.
#[derive(Debug, kestrix::Error)]
#[error(transparent)]
pub enum Wrapper {
    Io(std::io::Error),
    Empty,
}
