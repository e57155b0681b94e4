// A pattern in a fn-pointer parameter parses; the refusal is the compiler's
// own, at the pattern, and the derive adds no error of its own.
#[derive(Debug, kestrix::Error)]
#[error("callback")]
pub struct Callback(fn(mut x: u8) -> u8);
