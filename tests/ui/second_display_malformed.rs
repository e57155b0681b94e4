// A second display attribute is parsed before the repetition is reported.
#[derive(Debug, kestrix::Error)]
#[error("first")]
#[error(42)]
pub struct Config;
