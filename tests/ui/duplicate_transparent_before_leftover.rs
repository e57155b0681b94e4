// The repetition is found before the tokens after the keyword are looked at.
#[derive(Debug, kestrix::Error)]
#[error(transparent)]
#[error(transparent, extra)]
pub struct Wrapper(std::io::Error);
