//! The spanned token-tree floor: the token-tree floor (bench/trees) with
//! the spans kestrix gives its output. A derive named `Error` with no
//! dependencies that reads its whole input the way kestrix's bridge does
//! (every tree kept by its record's index in the bridge's own
//! `InputTrees`, the text of every identifier and literal taken), then
//! builds kestrix's output records from a prepared table: a copy of an
//! input tree is that tree again, and a new token is placed at an input
//! token's span with the hygiene of another (the call site's for most), by
//! the bridge's own `InputTrees::span_at`. Words, literals and groups are
//! made as cheaply as the token-tree floor makes them.
//!
//! The benchmark's types differ only in their names, which the output
//! copies from the input, so one table, that of the first type, serves
//! every type: bench/gen.py writes it as `records.rs` from kestrix-expand's
//! `--tokens` output and copies this file into the crate. What this costs
//! inside the compiler is the least a derive pays that reads its input
//! and returns kestrix's expansion at kestrix's spans; only the work that
//! decides what to write is missing.
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, TokenStream, TokenTree};
use std::fmt::Write;
use std::str::FromStr;

mod trees;
use trees::{plain_literal, stream, InputTrees};

/// One output record. Spans are handles of the input as the bridge
/// numbers them (record i: 3i + 1 its token or opening delimiter, 3i + 2
/// its group's whole span, 3i + 3 the closing delimiter; 0 the call
/// site): a new token stands at the first and takes the hygiene of the
/// second. A copied group's contents have no records of their own.
enum Rec {
    /// The input tree that starts at this record index, again.
    Copy(usize),
    /// An index into the distinct words.
    Ident(usize, u32, u32),
    Punct(char, bool, u32, u32),
    Literal(&'static str, u32, u32),
    /// The delimiter and the span of the whole group.
    Open(Delimiter, u32, u32),
    Close,
}

static RECORDS: &[Rec] = &include!("records.rs");
static WORDS: &[&str] = &include!("words.rs");

/// Reads the input as the bridge does: one tree for each record, a
/// placeholder for each Close, and the text of identifiers and literals.
fn read_input(input: TokenStream) -> InputTrees {
    let mut read = InputTrees::with_capacity(256);
    let mut text = String::with_capacity(1024);
    let filler = TokenTree::Punct(Punct::new('.', Spacing::Alone));
    let mut iter = input.into_iter();
    let mut outer = Vec::with_capacity(16);
    loop {
        let Some(tree) = iter.next() else {
            let Some(up) = outer.pop() else {
                break;
            };
            iter = up;
            read.trees.push(filler.clone());
            continue;
        };
        match &tree {
            TokenTree::Ident(ident) => {
                let _ = write!(text, "{ident}");
            }
            TokenTree::Literal(lit) => {
                let _ = write!(text, "{lit}");
            }
            TokenTree::Punct(_) => {}
            TokenTree::Group(group) => {
                outer.push(std::mem::replace(&mut iter, group.stream().into_iter()));
            }
        }
        read.trees.push(tree);
    }
    read
}

#[proc_macro_derive(Error, attributes(error, source, from, backtrace))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    let mut input = read_input(input);
    let call_site = input.call_site;
    // Each distinct word is made once per call and copied after that.
    let mut made: Vec<Option<Ident>> = vec![None; WORDS.len()];
    let mut trees: Vec<TokenTree> = Vec::with_capacity(RECORDS.len());
    let mut open: Vec<(Delimiter, u32, u32, usize)> = Vec::with_capacity(32);
    for rec in RECORDS {
        let tree = match rec {
            Rec::Copy(i) => input.trees[*i].clone(),
            Rec::Ident(word, at, resolve) => {
                let span = input.span_at(*at, *resolve);
                let ident = match &made[*word] {
                    Some(ident) => {
                        let mut ident = ident.clone();
                        ident.set_span(span);
                        ident
                    }
                    None => {
                        let ident = Ident::new(WORDS[*word], span);
                        made[*word] = Some(ident.clone());
                        ident
                    }
                };
                TokenTree::Ident(ident)
            }
            Rec::Punct(ch, joint, at, resolve) => {
                let spacing = if *joint { Spacing::Joint } else { Spacing::Alone };
                let mut punct = Punct::new(*ch, spacing);
                if *at != 0 {
                    punct.set_span(input.span_at(*at, *resolve));
                }
                TokenTree::Punct(punct)
            }
            Rec::Literal(text, at, resolve) => {
                let mut lit = plain_literal(text)
                    .unwrap_or_else(|| Literal::from_str(text).expect("a prepared literal"));
                if *at != 0 {
                    lit.set_span(input.span_at(*at, *resolve));
                }
                TokenTree::Literal(lit)
            }
            Rec::Open(delim, whole, resolve) => {
                open.push((*delim, *whole, *resolve, trees.len()));
                continue;
            }
            Rec::Close => {
                let (delim, whole, resolve, start) = open.pop().expect("balanced records");
                let mut group = Group::new(delim, stream(&mut trees, start));
                group.set_span(if whole == 0 {
                    call_site
                } else {
                    input.span_at(whole, resolve)
                });
                TokenTree::Group(group)
            }
        };
        trees.push(tree);
    }
    let out = stream(&mut trees, 0);
    // As the bridge does, the input's trees are not dropped one by one.
    input.forget();
    out
}
