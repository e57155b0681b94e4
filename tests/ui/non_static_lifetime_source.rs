#[derive(Debug)]
pub struct Inner;

#[derive(Debug, kestrix::Error)]
#[error("load failed")]
pub struct LoadError<'a> {
    #[source]
    inner: std::borrow::Cow<'a, str>,
}
