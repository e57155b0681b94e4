//! What the token-tree floors share with each other: their literals made
//! without lexing where that is possible, and each group's trees moved into
//! its stream in place. bench/gen.py copies this file into each floor's
//! macro crate beside its `lib.rs`.
use proc_macro::{Literal, TokenStream, TokenTree};
use std::str::FromStr;

/// A literal made by the constructor that needs no lexing where the text
/// is a string of printable ASCII with nothing to escape or an unsuffixed
/// decimal; lexed otherwise.
pub fn plain_literal(text: &str) -> Literal {
    let b = text.as_bytes();
    let n = b.len();
    if n >= 2
        && b[0] == b'"'
        && b[n - 1] == b'"'
        && b[1..n - 1]
            .iter()
            .all(|&c| matches!(c, b' '..=b'~') && c != b'"' && c != b'\\' && c != b'\'')
    {
        return Literal::string(&text[1..n - 1]);
    }
    if !b.is_empty() && b.iter().all(u8::is_ascii_digit) && (b[0] != b'0' || n == 1) && n < 19 {
        return Literal::u64_unsuffixed(text.parse().unwrap());
    }
    Literal::from_str(text).expect("a prepared literal")
}

/// The trees at `start..` moved out of `trees` into one stream.
pub fn stream(trees: &mut Vec<TokenTree>, start: usize) -> TokenStream {
    let end = trees.len();
    if start >= end {
        return TokenStream::new();
    }
    // SAFETY: the length shrinks; the trees past it stay initialised in the
    // buffer, owned by `Moved` alone, which reads each once.
    unsafe { trees.set_len(start) };
    TokenStream::from_iter(Moved {
        base: trees.as_ptr(),
        at: start,
        end,
    })
}

/// The trees `at..end` of a buffer, moved out one by one.
struct Moved {
    base: *const TokenTree,
    at: usize,
    end: usize,
}

impl Iterator for Moved {
    type Item = TokenTree;
    fn next(&mut self) -> Option<TokenTree> {
        if self.at >= self.end {
            return None;
        }
        // SAFETY: `at < end`, and each tree in `at..end` is read once.
        let tree = unsafe { self.base.add(self.at).read() };
        self.at += 1;
        Some(tree)
    }
    fn size_hint(&self) -> (usize, Option<usize>) {
        (self.end - self.at, Some(self.end - self.at))
    }
    fn fold<B, F: FnMut(B, TokenTree) -> B>(mut self, init: B, mut f: F) -> B {
        let mut acc = init;
        while self.at < self.end {
            // SAFETY: as in `next`.
            let tree = unsafe { self.base.add(self.at).read() };
            self.at += 1;
            acc = f(acc, tree);
        }
        acc
    }
}
