// A field named in the format string whose type is not Display: the
// compiler's own message for such a value, with the hint to use `{:?}`.
use kestrix::Error;

#[derive(Debug, Error)]
#[error("bytes {data}")]
pub struct Bytes {
    data: Vec<u8>,
}

#[derive(Debug, Error)]
#[error("pair {0} of {1}")]
pub struct Pair(u8, [u8; 4]);

#[derive(Debug, Error)]
pub enum Variants {
    #[error("unit {unit}")]
    Unit { unit: () },
    #[error("at {0}")]
    Path(std::path::PathBuf),
}
