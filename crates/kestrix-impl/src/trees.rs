//! What rebuilding output trees needs beyond the records: the input's
//! trees and the spans their handles name, token streams made from trees,
//! and literals made without lexing, each kept to few and cheap calls into
//! the compiler. The benchmark's token-tree floors (bench/trees,
//! bench/spans) are built with this very file, which bench/gen.py copies
//! into their crates, so they place spans and make streams exactly as the
//! bridge does.
use proc_macro::{Literal, Span, TokenStream, TokenTree};
use std::iter::FromIterator;

/// The input's token trees by record index, and the spans that span
/// handles name in them.
///
/// A span handle names a span of the tree a record starts: for record
/// `i`, `3i + 1` is its span (an Open's open delimiter), and for an Open,
/// `3i + 2` is the whole group's span and `3i + 3` its close delimiter's.
/// Handle 0 is the call site.
pub struct InputTrees {
    pub call_site: Span,
    /// Record index -> the input token tree it starts; a Close starts none,
    /// and its slot holds a placeholder that is never handed back.
    pub trees: Vec<TokenTree>,
    /// The handle (0 for none yet) and span of the call site's span last
    /// located at an input span.
    last_at: u32,
    last_span: Span,
}

impl InputTrees {
    pub fn with_capacity(capacity: usize) -> InputTrees {
        let call_site = Span::call_site();
        InputTrees {
            call_site,
            trees: Vec::with_capacity(capacity),
            last_at: 0,
            last_span: call_site,
        }
    }

    /// The span a handle names; the call site for 0 and for a handle that
    /// names none.
    pub fn span_of(&self, handle: u32) -> Span {
        if handle == 0 {
            return self.call_site;
        }
        let i = (handle as usize - 1) / 3;
        if i >= self.trees.len() {
            return self.call_site;
        }
        let tree = &self.trees[i];
        match (handle - 1) % 3 {
            0 => match tree {
                TokenTree::Group(group) => group.span_open(),
                _ => tree.span(),
            },
            1 => tree.span(),
            _ => match tree {
                TokenTree::Group(group) => group.span_close(),
                _ => self.call_site,
            },
        }
    }

    /// The span of a new token: the hygiene of `resolve`, the location of
    /// `at`. The core writes new tokens in runs at one location, so the
    /// call-site form made last is kept and made again only when the
    /// location changes.
    pub fn span_at(&mut self, at: u32, resolve: u32) -> Span {
        if at == resolve || at == 0 {
            return self.span_of(at);
        }
        if resolve != 0 {
            return self.span_of(resolve).located_at(self.span_of(at));
        }
        if at != self.last_at {
            self.last_span = self.call_site.located_at(self.span_of(at));
            self.last_at = at;
        }
        self.last_span
    }

    /// Gives back the vector's memory without dropping the trees one by
    /// one: dropping a group is a call to the compiler to release its
    /// stream, and the compiler releases every handle a derive still holds
    /// when the derive returns.
    pub fn forget(self) {
        let mut trees = self.trees;
        // SAFETY: a length of 0 is within the capacity and claims no
        // element to be initialised; the elements are left undropped,
        // which is safe.
        unsafe { trees.set_len(0) };
    }
}

/// The one place a token stream is made: the trees at `start..` are moved
/// out of `trees` into a stream, in a single call to the compiler. They
/// are read in place rather than split off into a vector of their own,
/// which would be one more allocation and copy per group.
// `from_iter` rather than `collect`, which would be one more generic
// function to compile.
#[allow(clippy::from_iter_instead_of_collect)]
pub fn stream(trees: &mut Vec<TokenTree>, start: usize) -> TokenStream {
    let end = trees.len();
    if start >= end {
        return TokenStream::new();
    }
    // SAFETY: `start < end`, so the length shrinks; the trees past it stay
    // initialised in the buffer and are now owned by `Moved` alone, which
    // reads each once. Should a read stop early, the rest leak, which is
    // safe. The buffer is not touched until `from_iter` returns.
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
        // SAFETY: `at < end` and the trees in `at..end` are initialised
        // and owned by this iterator (see `stream`); each is read once.
        let tree = unsafe { self.base.add(self.at).read() };
        self.at += 1;
        Some(tree)
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        let n = self.end - self.at;
        (n, Some(n))
    }

    /// The loop that `from_iter` runs, written out: one read and one call
    /// of `f` per tree, where the default one calls `next` for each.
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

/// A literal the core writes that the compiler's constructors make without
/// lexing it: a string of printable ASCII with nothing to escape, or a
/// decimal integer without a suffix or leading zero. Either is the token
/// `Literal::from_str` gives for the same text, at the call site; any
/// other literal returns `None`.
pub fn plain_literal(text: &str) -> Option<Literal> {
    let bytes = text.as_bytes();
    let len = bytes.len();
    if len >= 2 && bytes[0] == b'"' && bytes[len - 1] == b'"' {
        let mut i = 1;
        while i < len - 1 {
            let c = bytes[i];
            if !matches!(c, b' '..=b'~') || c == b'"' || c == b'\\' || c == b'\'' {
                return None;
            }
            i += 1;
        }
        return Some(Literal::string(&text[1..len - 1]));
    }
    if len == 0 || len > 18 || (bytes[0] == b'0' && len > 1) {
        return None;
    }
    let mut value = 0u64;
    let mut i = 0;
    while i < len {
        let digit = bytes[i];
        if !digit.is_ascii_digit() {
            return None;
        }
        value = value * 10 + u64::from(digit - b'0');
        i += 1;
    }
    Some(Literal::u64_unsuffixed(value))
}
