//! The replay floor: a derive named `Error` with no dependencies that does
//! no work of its own. It finds the name of the type it is called on and
//! returns that type's expansion, prepared beforehand by kestrix-expand and
//! parsed from text. What it costs inside the compiler is the least any
//! derive returning the same tokens can cost.
//!
//! bench/gen.py copies this file into each replay crate it writes, beside
//! the `expansions.rs` it writes for the crate's types.
use proc_macro::{TokenStream, TokenTree};
use std::str::FromStr;

/// (type name, expansion text), sorted by name.
static EXPANSIONS: &[(&str, &str)] = &include!("expansions.rs");

#[proc_macro_derive(Error, attributes(error, source, from, backtrace))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    let mut after_keyword = false;
    for tree in input {
        if let TokenTree::Ident(ident) = tree {
            let name = ident.to_string();
            if after_keyword {
                let at = EXPANSIONS
                    .binary_search_by(|(n, _)| (*n).cmp(name.as_str()))
                    .unwrap_or_else(|_| panic!("no expansion prepared for {name}"));
                return TokenStream::from_str(EXPANSIONS[at].1).expect("the expansion parses");
            }
            after_keyword = name == "enum" || name == "struct" || name == "union";
        }
    }
    panic!("no type name in the derive input")
}
