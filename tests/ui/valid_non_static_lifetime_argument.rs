use std::borrow::Cow;

#[derive(Debug, kestrix::Error)]
pub enum ParseError<'a> {
    #[error("bad input")]
    Bad(#[from] Option<Cow<'a, str>>),
}
