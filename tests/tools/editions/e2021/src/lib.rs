//! The derive in an edition 2021 crate, with the 2024 migration lints
//! denied: the generated code must not trip them.
#![deny(warnings, rust_2018_idioms, rust_2024_compatibility)]

include!("../../common.rs");

/// Inline format arguments and a const generic parameter.
#[derive(Debug, kestrix::Error)]
#[error("{N} bytes: {bytes:?}, first {first}", first = .bytes[0])]
pub struct Fixed<const N: usize> {
    pub bytes: [u8; N],
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn const_generic_display() {
        let f = Fixed { bytes: [4, 5] };
        assert_eq!(f.to_string(), "2 bytes: [4, 5], first 4");
    }
}
