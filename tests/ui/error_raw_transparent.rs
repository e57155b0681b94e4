// Only the plain word is the keyword; the raw form is no string literal.
#[derive(Debug, kestrix::Error)]
#[error(r#transparent)]
pub struct Wrapper(std::io::Error);
