//! The derive in an edition 2024 crate, where `gen` is reserved and unsafe
//! attributes and the new capture and temporary rules apply.
#![deny(warnings, rust_2018_idioms)]

include!("../../common.rs");

/// A field named with the 2024 keyword `gen`, raw, in a format string and
/// as a `.field` argument.
#[derive(Debug, kestrix::Error)]
#[error("generation {r#gen}, next {}", .r#gen + 1)]
pub struct Generation {
    pub r#gen: u32,
}

/// A lifetime-generic error whose source is `'static`.
#[derive(Debug, kestrix::Error)]
#[error("in {name}")]
pub struct Named<'a> {
    pub name: &'a str,
    #[source]
    pub source: Load,
}

#[cfg(test)]
mod tests {
    use super::*;
    use std::error::Error as _;

    #[test]
    fn raw_gen_and_borrowed_names() {
        assert_eq!(Generation { r#gen: 4 }.to_string(), "generation 4, next 5");
        let name = String::from("config");
        let n = Named {
            name: &name,
            source: Load::Maybe(None),
        };
        assert_eq!(n.to_string(), "in config");
        assert_eq!(n.source().unwrap().to_string(), "maybe failed");
    }
}
