//! The token-tree floor: a derive named `Error` with no dependencies that
//! reads its whole input and builds its output as token trees, with no
//! other work. It walks every token tree of the input and takes the text
//! of every identifier and literal (as any derive that reads its input
//! must), then builds the type's expansion from prepared records with the
//! compiler's constructors, every token at the call site, as cheaply as
//! those constructors allow: each distinct word is made into an identifier
//! once per call and copied after that, plain string and integer literals
//! are made without lexing, and each group's trees are moved into its
//! stream in place. What it costs inside the compiler is the least a derive
//! that reads its input and returns token trees can cost (a real derive
//! also places its tokens at input spans, which this one does not; the
//! spanned floor, bench/spans, does).
//!
//! The expansions of the benchmark's types differ only in the type's name,
//! so the records are prepared once, from the first type's expansion, on
//! the first call, and the name is put in when the output is built.
//! bench/gen.py copies this file into each such crate it writes, beside the
//! `expansions.rs` it writes for the crate's types.
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::fmt::Write;
use std::str::FromStr;
use std::sync::OnceLock;

// The bridge's helpers; this floor places no spans, so it leaves the
// input's trees and spans unused.
#[allow(dead_code)]
mod trees;
use trees::{plain_literal, stream};

/// (type name, expansion text), sorted by name.
static EXPANSIONS: &[(&str, &str)] = &include!("expansions.rs");

/// One token of the prepared expansion; a group is an `Open` before its
/// contents and a `Close` after them.
enum Rec {
    /// An index into the distinct words.
    Ident(usize),
    /// The type's own name.
    Name,
    Punct(char, Spacing),
    Literal(String),
    Open(Delimiter),
    Close,
}

/// The first expansion's tokens as records, and the distinct words its
/// identifiers name, made once per compiler process.
fn records() -> &'static (Vec<Rec>, Vec<String>) {
    static RECORDS: OnceLock<(Vec<Rec>, Vec<String>)> = OnceLock::new();
    RECORDS.get_or_init(|| {
        let (name, text) = EXPANSIONS[0];
        let mut out = Vec::new();
        let mut words = Vec::new();
        let stream = TokenStream::from_str(text).expect("the expansion parses");
        flatten(stream, name, &mut out, &mut words);
        (out, words)
    })
}

fn flatten(stream: TokenStream, name: &str, out: &mut Vec<Rec>, words: &mut Vec<String>) {
    for tree in stream {
        match tree {
            TokenTree::Ident(ident) => {
                let text = ident.to_string();
                out.push(if text == name {
                    Rec::Name
                } else {
                    let at = match words.iter().position(|w| *w == text) {
                        Some(at) => at,
                        None => {
                            words.push(text);
                            words.len() - 1
                        }
                    };
                    Rec::Ident(at)
                });
            }
            TokenTree::Punct(punct) => out.push(Rec::Punct(punct.as_char(), punct.spacing())),
            TokenTree::Literal(lit) => out.push(Rec::Literal(lit.to_string())),
            TokenTree::Group(group) => {
                out.push(Rec::Open(group.delimiter()));
                flatten(group.stream(), name, out, words);
                out.push(Rec::Close);
            }
        }
    }
}

/// Walks every tree of the input with a stack of open groups, taking the
/// text of each identifier and literal; returns the name after the type's
/// keyword.
fn read_input(input: TokenStream) -> String {
    let mut text = String::with_capacity(1024);
    let mut name = String::new();
    let mut after_keyword = false;
    let mut stack = vec![input.into_iter()];
    while let Some(iter) = stack.last_mut() {
        let Some(tree) = iter.next() else {
            stack.pop();
            continue;
        };
        match tree {
            TokenTree::Ident(ident) => {
                let start = text.len();
                let _ = write!(text, "{ident}");
                if after_keyword && name.is_empty() {
                    name = text[start..].to_string();
                }
                after_keyword = matches!(&text[start..], "enum" | "struct" | "union");
            }
            TokenTree::Literal(lit) => {
                let _ = write!(text, "{lit}");
            }
            TokenTree::Punct(_) => {}
            TokenTree::Group(group) => stack.push(group.stream().into_iter()),
        }
    }
    name
}

#[proc_macro_derive(Error, attributes(error, source, from, backtrace))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    let name = read_input(input);
    let span = Span::call_site();
    let (recs, words) = records();
    let mut made: Vec<Option<Ident>> = vec![None; words.len()];
    let mut trees: Vec<TokenTree> = Vec::with_capacity(1024);
    let mut open: Vec<(Delimiter, usize)> = Vec::with_capacity(32);
    for rec in recs {
        let tree = match rec {
            Rec::Ident(at) => {
                let ident = match &made[*at] {
                    Some(ident) => ident.clone(),
                    None => {
                        let ident = Ident::new(&words[*at], span);
                        made[*at] = Some(ident.clone());
                        ident
                    }
                };
                TokenTree::Ident(ident)
            }
            Rec::Name => TokenTree::Ident(Ident::new(&name, span)),
            Rec::Punct(ch, spacing) => TokenTree::Punct(Punct::new(*ch, *spacing)),
            Rec::Literal(text) => TokenTree::Literal(
                plain_literal(text)
                    .unwrap_or_else(|| Literal::from_str(text).expect("a prepared literal")),
            ),
            Rec::Open(delim) => {
                open.push((*delim, trees.len()));
                continue;
            }
            Rec::Close => {
                let (delim, start) = open.pop().expect("balanced records");
                TokenTree::Group(Group::new(delim, stream(&mut trees, start)))
            }
        };
        trees.push(tree);
    }
    stream(&mut trees, 0)
}
