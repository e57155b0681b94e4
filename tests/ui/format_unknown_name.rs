// A placeholder that names nothing: the compiler reads the name inside the
// literal, points at it, and suggests the field it resembles; in a literal
// the derive rewrote (for a tuple field) it can only point at the literal.
use std::path::PathBuf;

#[derive(Debug, kestrix::Error)]
#[error("cannot open {pth}")]
pub struct Open {
    path: PathBuf,
}

#[derive(Debug, kestrix::Error)]
#[error("code {0}, {cde}")]
pub struct Code(u8);
