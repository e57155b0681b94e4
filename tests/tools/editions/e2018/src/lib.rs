//! The derive in an edition 2018 crate, with the idiom and the 2021
//! migration lints denied: the generated code must not trip them.
#![deny(warnings, rust_2018_idioms, rust_2021_compatibility)]

include!("../../common.rs");

/// Identifiers that became keywords in 2018, used raw as fields and in
/// format strings.
#[derive(Debug, kestrix::Error)]
#[error("{r#async} {r#try} {r#dyn:?}")]
pub struct Keywords {
    pub r#async: u8,
    pub r#try: &'static str,
    pub r#dyn: Option<u8>,
}

/// Trait-object sources, written the 2018 way.
#[derive(Debug, kestrix::Error)]
#[error("boxed")]
pub struct Boxed(#[source] pub Box<dyn std::error::Error + Send + Sync + 'static>);

#[cfg(test)]
mod tests {
    use super::*;
    use std::error::Error as _;

    #[test]
    fn raw_keyword_fields() {
        let k = Keywords {
            r#async: 1,
            r#try: "t",
            r#dyn: Some(2),
        };
        assert_eq!(k.to_string(), "1 t Some(2)");
        let b = Boxed(Box::new(Parse::At(3)));
        assert_eq!(b.source().unwrap().to_string(), "bad token at 0x3");
    }
}
