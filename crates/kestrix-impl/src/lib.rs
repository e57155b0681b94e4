//! The derive macro of `kestrix`.
//!
//! This crate is a thin bridge: it flattens the compiler's token trees into
//! plain records, hands them to the C++ derive core through its C
//! interface, and rebuilds the records that come back into a token stream.
//! Tokens that the core copied from the input are handed back as the
//! compiler's own token trees, so they keep every span and property they
//! came with. A token the core writes at an input token's location takes
//! the hygiene the core names for it (mostly the call site's, so that it
//! binds to what the derive itself declares), located at that input token.

use std::ffi::c_void;
use std::fmt::Write as _;
use std::iter::FromIterator;
use std::os::raw::c_int;
use std::str::FromStr;

use proc_macro::token_stream::IntoIter;
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

// This crate is compiled unoptimised on every clean build of a user's
// crate, after the core and before anything that uses the derive, and it
// runs unoptimised there too (cargo builds proc macros like build scripts).
// So it is written to compile small and to make few calls: one vector type
// for token trees and one for indices (span handles are read off the
// trees, not kept in a table), plain loops and matches rather than
// iterator adaptors, closures and `Option` or `Result` combinators, one
// place that makes a token stream from a vector of trees, and no
// `format!`. Each generic helper used here is one more function to compile
// for every element type it meets.

const KX_IDENT: u8 = 0;
const KX_PUNCT: u8 = 1;
const KX_LITERAL: u8 = 2;
const KX_OPEN: u8 = 3;
const KX_CLOSE: u8 = 4;

const KX_PAREN: u8 = 0;
const KX_BRACE: u8 = 1;
const KX_BRACKET: u8 = 2;
const KX_NONE: u8 = 3;

/// `std::error::Request` exists on the compiler that compiles the user's
/// crate, so the core may emit `provide` methods.
#[cfg(kestrix_provide)]
const HOST_CAPS: u32 = 1;
#[cfg(not(kestrix_provide))]
const HOST_CAPS: u32 = 0;

/// No input token: the record is a new token.
const NO_ORIGIN: u32 = u32::MAX;

/// The slots of the rebuild's array of open groups: two (the Open record's
/// index and where the group's trees start) for each of the first 32.
const OPEN_SLOTS: usize = 64;

/// The slots of the rebuild's table of identifiers made so far, chosen by
/// the text offset (a power of two).
const IDENT_SLOTS: usize = 64;

/// `::core::compile_error! { "internal error in kestrix: …" }` as source
/// text, for a failure of the bridge itself; put together when the bridge
/// is compiled, so `what` must need no escaping in a string literal.
macro_rules! internal {
    ($what:literal) => {
        concat!(
            "::core::compile_error! { \"internal error in kestrix: ",
            $what,
            "\" }"
        )
    };
}

/// One token record of the C interface (`kx_token`).
#[repr(C)]
#[derive(Clone, Copy)]
struct KxToken {
    kind: u8,
    delim: u8,
    spacing: u8,
    ch: u8,
    text_off: u32,
    text_len: u32,
    span: u32,
    whole: u32,
    origin: u32,
    resolve: u32,
}

/// A record with every field zero but `origin`, which names no input token.
const EMPTY: KxToken = KxToken {
    kind: 0,
    delim: 0,
    spacing: 0,
    ch: 0,
    text_off: 0,
    text_len: 0,
    span: 0,
    whole: 0,
    origin: NO_ORIGIN,
    resolve: 0,
};

/// The output of one call (`kx_output`); owned by the core until freed.
#[repr(C)]
struct KxOutput {
    tokens: *const KxToken,
    len: usize,
    text: *const u8,
    text_len: usize,
    internal: *mut c_void,
}

extern "C" {
    fn kx_derive_error(
        tokens: *const KxToken,
        len: usize,
        text: *const u8,
        text_len: usize,
        host: u32,
        out: *mut KxOutput,
    ) -> c_int;
    fn kx_free_output(out: *mut KxOutput);
}

// Users meet this derive as `kestrix::Error`, whose documentation says what
// it does. rustdoc appends the docs of a re-exported item to those of the
// re-export, so this text is given only when this crate itself is documented
// (`doc` is set then), not to the compiled crate that `kestrix`'s docs read.
#[cfg_attr(
    doc,
    doc = "Derives `std::error::Error`, `core::fmt::Display` and \
           `core::convert::From` implementations for a struct or enum. Use it as \
           `kestrix::Error`: the `kestrix` crate re-exports it and documents it."
)]
#[proc_macro_derive(Error, attributes(backtrace, error, from, source))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    let mut flat = Flat::new(input);
    let mut out = KxOutput {
        tokens: std::ptr::null(),
        len: 0,
        text: std::ptr::null(),
        text_len: 0,
        internal: std::ptr::null_mut(),
    };
    // SAFETY: the records and the text are valid for the lengths given, and
    // `out` is a valid place for the core to fill.
    let rc = unsafe {
        kx_derive_error(
            flat.records.as_ptr(),
            flat.records.len(),
            flat.text.as_ptr(),
            flat.text.len(),
            HOST_CAPS,
            &raw mut out,
        )
    };
    if rc != 0 {
        return internal_error(internal!("the core refused the call"));
    }
    let result = {
        // SAFETY: on success the core fills `tokens`/`len` and `text`/
        // `text_len` with arrays that stay valid until `kx_free_output`.
        let records: &[KxToken] = if out.len == 0 || out.tokens.is_null() {
            &[]
        } else {
            unsafe { std::slice::from_raw_parts(out.tokens, out.len) }
        };
        let text: &[u8] = if out.text_len == 0 || out.text.is_null() {
            &[]
        } else {
            unsafe { std::slice::from_raw_parts(out.text, out.text_len) }
        };
        flat.rebuild(records, text)
    };
    // SAFETY: `out` was filled by `kx_derive_error` and is freed once.
    unsafe { kx_free_output(&raw mut out) };
    // The input's trees are not dropped one by one: dropping a group is a
    // call to the compiler to release its stream, and the compiler
    // releases every handle a derive still holds when the derive returns.
    // Only the vector's own memory is freed.
    let mut trees = flat.trees;
    // SAFETY: a length of 0 is within the capacity and claims no element
    // to be initialised; the elements are left undropped, which is safe.
    unsafe { trees.set_len(0) };
    match result {
        Ok(stream) => stream,
        Err(message) => internal_error(message),
    }
}

/// The input flattened into records, with the token trees that the record
/// indices stand for.
///
/// A span handle names a span of the tree a record starts, so the spans
/// are not kept apart: for record `i`, `3i + 1` is its span (an Open's
/// open delimiter), and for an Open, `3i + 2` is the whole group's span and
/// `3i + 3` its close delimiter's, the span of its Close. Handle 0 is the
/// call site.
struct Flat {
    records: Vec<KxToken>,
    text: String,
    call_site: Span,
    /// Record index -> the input token tree it starts; a Close starts none,
    /// and its slot holds a placeholder that is never handed back.
    trees: Vec<TokenTree>,
    /// The handle (0 for none yet) and span of the call site's span last
    /// located at an input span, for a rebuild.
    last_at: u32,
    last_span: Span,
}

impl Flat {
    /// Walks the input with an explicit stack of open groups, so deep
    /// nesting costs memory but no recursion.
    fn new(input: TokenStream) -> Flat {
        let call_site = Span::call_site();
        let mut flat = Flat {
            records: Vec::with_capacity(256),
            text: String::with_capacity(1024),
            call_site,
            trees: Vec::with_capacity(256),
            last_at: 0,
            last_span: call_site,
        };
        let filler = TokenTree::Punct(Punct::new('.', Spacing::Alone));
        // The trees left in the innermost open group (the input itself at
        // the outermost level); the enclosing groups' remaining trees and
        // the record indices of their Opens are on the two stacks.
        let mut iter = input.into_iter();
        let mut outer: Vec<IntoIter> = Vec::with_capacity(16);
        let mut opens: Vec<usize> = Vec::with_capacity(16);
        loop {
            let Some(tree) = iter.next() else {
                let Some(open) = opens.pop() else {
                    break;
                };
                if let Some(up) = outer.pop() {
                    iter = up;
                }
                let rec = KxToken {
                    kind: KX_CLOSE,
                    delim: flat.records[open].delim,
                    span: handle(open, 3),
                    ..EMPTY
                };
                flat.push(rec, filler.clone());
                continue;
            };
            let mut rec = EMPTY;
            rec.span = handle(flat.records.len(), 1);
            match &tree {
                TokenTree::Ident(ident) => {
                    rec.kind = KX_IDENT;
                    (rec.text_off, rec.text_len) = flat.add_text(ident);
                }
                TokenTree::Punct(punct) => {
                    // Punctuation characters are ASCII; anything else would be
                    // refused by the core as malformed.
                    let ch = punct.as_char();
                    rec.kind = KX_PUNCT;
                    rec.ch = if ch.is_ascii() { ch as u8 } else { 0 };
                    rec.spacing = u8::from(matches!(punct.spacing(), Spacing::Joint));
                }
                TokenTree::Literal(lit) => {
                    rec.kind = KX_LITERAL;
                    (rec.text_off, rec.text_len) = flat.add_text(lit);
                }
                TokenTree::Group(group) => {
                    rec.kind = KX_OPEN;
                    rec.delim = match group.delimiter() {
                        Delimiter::Parenthesis => KX_PAREN,
                        Delimiter::Brace => KX_BRACE,
                        Delimiter::Bracket => KX_BRACKET,
                        Delimiter::None => KX_NONE,
                    };
                    rec.whole = handle(flat.records.len(), 2);
                    outer.push(std::mem::replace(&mut iter, group.stream().into_iter()));
                    opens.push(flat.records.len());
                }
            }
            flat.push(rec, tree);
        }
        flat
    }

    fn push(&mut self, rec: KxToken, tree: TokenTree) {
        self.records.push(rec);
        self.trees.push(tree);
    }

    /// Appends the printed token to the text, without a string of its own.
    fn add_text(&mut self, token: &dyn std::fmt::Display) -> (u32, u32) {
        let start = self.text.len();
        // Writing into a String cannot fail.
        let _ = write!(self.text, "{token}");
        (
            to_u32(start, u32::MAX),
            to_u32(self.text.len() - start, u32::MAX),
        )
    }

    /// The span a handle names; the call site for 0 and for a handle that
    /// names none.
    fn span_of(&self, handle: u32) -> Span {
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
    fn span_at(&mut self, at: u32, resolve: u32) -> Span {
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

    /// Rebuilds the output records into a token stream.
    ///
    /// The trees of every group being built sit in one vector, innermost
    /// group last; a stack holds, for each open group, the index of its
    /// Open record and where its trees start. Its Close takes them off as
    /// the group's stream. The stack is an array for the first 32 open
    /// groups, so that opening and closing one of them is two stores or
    /// loads rather than calls into `Vec`, and a vector past them.
    ///
    /// The output text is checked to be UTF-8 once, as a whole; each token
    /// then takes a range of it that falls on character boundaries.
    ///
    /// Errors are passed on by `match` rather than `?`, which would go
    /// through the generic functions of the `Try` trait, and the loop is
    /// kept in one function, as a helper per kind of record would be one
    /// more call per token.
    #[allow(clippy::question_mark, clippy::too_many_lines)]
    fn rebuild(&mut self, records: &[KxToken], text: &[u8]) -> Result<TokenStream, &'static str> {
        let Ok(text) = std::str::from_utf8(text) else {
            return Err(internal!("output text is not UTF-8"));
        };
        let call_site = self.call_site;
        let mut trees: Vec<TokenTree> = Vec::with_capacity(records.len());
        let len = records.len();
        let mut open = [0usize; OPEN_SLOTS];
        let mut deeper: Vec<usize> = Vec::new();
        let mut depth = 0;
        // The core writes a fixed word of its templates from one place in
        // its text, so an identifier met again is usually the same text
        // range: it is copied from the one made before and given its span,
        // which skips checking and interning the word again.
        let mut idents: [Option<(u32, u32, Ident)>; IDENT_SLOTS] = [const { None }; IDENT_SLOTS];
        let mut i = 0;
        while i < len {
            let rec = &records[i];
            i += 1;
            // A record that copies an input token tree is handed back as
            // that tree; any other record is built anew.
            let origin = rec.origin as usize;
            if rec.origin != NO_ORIGIN
                && origin < self.records.len()
                && self.records[origin].kind != KX_CLOSE
            {
                if rec.kind == KX_OPEN {
                    match skip_group(records, i) {
                        Some(next) => i = next,
                        None => return Err(internal!("unbalanced output")),
                    }
                }
                trees.push(self.trees[origin].clone());
                continue;
            }
            if rec.kind == KX_IDENT {
                let span = if rec.span == 0 {
                    call_site
                } else {
                    self.span_at(rec.span, rec.resolve)
                };
                let slot = rec.text_off as usize & (IDENT_SLOTS - 1);
                let ident = match &idents[slot] {
                    Some((off, len, made)) if *off == rec.text_off && *len == rec.text_len => {
                        let mut ident = made.clone();
                        ident.set_span(span);
                        ident
                    }
                    _ => {
                        let s = match text_of(text, rec.text_off as usize, rec.text_len as usize) {
                            Ok(s) => s,
                            Err(message) => return Err(message),
                        };
                        let ident = if let [b'r', b'#', ..] = s.as_bytes() {
                            // Past the prefix, within the text just read.
                            match text_of(text, rec.text_off as usize + 2, s.len() - 2) {
                                Ok(raw) => Ident::new_raw(raw, span),
                                Err(message) => return Err(message),
                            }
                        } else {
                            Ident::new(s, span)
                        };
                        idents[slot] = Some((rec.text_off, rec.text_len, ident.clone()));
                        ident
                    }
                };
                trees.push(TokenTree::Ident(ident));
                continue;
            }
            // The text of a Literal.
            let s = if rec.kind == KX_LITERAL {
                match text_of(text, rec.text_off as usize, rec.text_len as usize) {
                    Ok(s) => s,
                    Err(message) => return Err(message),
                }
            } else {
                ""
            };
            let tree = match rec.kind {
                KX_PUNCT => {
                    let spacing = if rec.spacing == 1 {
                        Spacing::Joint
                    } else {
                        Spacing::Alone
                    };
                    let mut punct = Punct::new(rec.ch as char, spacing);
                    if rec.span != 0 {
                        punct.set_span(self.span_at(rec.span, rec.resolve));
                    }
                    TokenTree::Punct(punct)
                }
                KX_LITERAL => {
                    let mut lit = match plain_literal(s) {
                        Some(lit) => lit,
                        None => match Literal::from_str(s) {
                            Ok(lit) => lit,
                            Err(_) => return Err(internal!("invalid literal in output")),
                        },
                    };
                    if rec.span != 0 {
                        lit.set_span(self.span_at(rec.span, rec.resolve));
                    }
                    TokenTree::Literal(lit)
                }
                KX_OPEN => {
                    if depth < OPEN_SLOTS {
                        open[depth] = i - 1;
                        open[depth + 1] = trees.len();
                    } else {
                        deeper.push(i - 1);
                        deeper.push(trees.len());
                    }
                    depth += 2;
                    continue;
                }
                KX_CLOSE => {
                    if depth == 0 {
                        return Err(internal!("unbalanced output"));
                    }
                    depth -= 2;
                    let (at, start) = if depth < OPEN_SLOTS {
                        (open[depth], open[depth + 1])
                    } else {
                        let (Some(start), Some(at)) = (deeper.pop(), deeper.pop()) else {
                            return Err(internal!("unbalanced output"));
                        };
                        (at, start)
                    };
                    let opener = &records[at];
                    let whole = if opener.whole == 0 {
                        call_site
                    } else {
                        self.span_at(opener.whole, opener.resolve)
                    };
                    let mut group =
                        Group::new(delimiter(opener.delim), stream(&mut trees, start));
                    group.set_span(whole);
                    TokenTree::Group(group)
                }
                _ => return Err(internal!("unknown token kind in output")),
            };
            trees.push(tree);
        }
        if depth != 0 {
            return Err(internal!("unbalanced output"));
        }
        Ok(stream(&mut trees, 0))
    }
}

/// The one place a token stream is made: the trees at `start..` are moved
/// out of `trees` into a stream, in a single call to the compiler. They
/// are read in place rather than split off into a vector of their own,
/// which would be one more allocation and copy per group.
// `from_iter` rather than `collect`, which would be one more generic
// function to compile.
#[allow(clippy::from_iter_instead_of_collect)]
fn stream(trees: &mut Vec<TokenTree>, start: usize) -> TokenStream {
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
fn plain_literal(text: &str) -> Option<Literal> {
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

fn delimiter(delim: u8) -> Delimiter {
    match delim {
        KX_PAREN => Delimiter::Parenthesis,
        KX_BRACE => Delimiter::Brace,
        KX_BRACKET => Delimiter::Bracket,
        _ => Delimiter::None,
    }
}

/// Span handle `k` (1 to 3) of record `i`.
fn handle(i: usize, k: usize) -> u32 {
    to_u32(3 * i + k, 0)
}

/// `n` as a record field, or `fallback` past the field's range. A compare
/// and a cast: `u32::try_from` would be a call into the `TryFrom` impl.
#[allow(clippy::cast_possible_truncation, clippy::checked_conversions)]
fn to_u32(n: usize, fallback: u32) -> u32 {
    if n <= u32::MAX as usize {
        n as u32
    } else {
        fallback
    }
}

/// The index just past the Close that matches an Open whose contents start
/// at `i`.
fn skip_group(records: &[KxToken], mut i: usize) -> Option<usize> {
    let mut depth = 1usize;
    while i < records.len() {
        match records[i].kind {
            KX_OPEN => depth += 1,
            KX_CLOSE => depth -= 1,
            _ => {}
        }
        i += 1;
        if depth == 0 {
            return Some(i);
        }
    }
    None
}

/// The `len` bytes of the output text at `start`, as a string.
fn text_of(text: &str, start: usize, len: usize) -> Result<&str, &'static str> {
    let bytes = text.as_bytes();
    if len > bytes.len() || start > bytes.len() - len {
        return Err(internal!("bad text range"));
    }
    let end = start + len;
    // A character boundary is the end of the text or a byte that does not
    // continue a character (continuation bytes are 0b10xx_xxxx).
    if (start < bytes.len() && bytes[start] & 0xC0 == 0x80)
        || (end < bytes.len() && bytes[end] & 0xC0 == 0x80)
    {
        return Err(internal!("text range splits a character"));
    }
    // SAFETY: `text` is UTF-8 and both ends of the range lie in it on
    // character boundaries, so the bytes between them are UTF-8 too.
    Ok(unsafe { std::str::from_utf8_unchecked(&bytes[start..end]) })
}

/// The tokens of `source`, the compile error for a failure of the bridge
/// itself (see `internal!`), lexed by the compiler: every token takes the
/// call site's span.
fn internal_error(source: &str) -> TokenStream {
    match TokenStream::from_str(source) {
        Ok(stream) => stream,
        Err(_) => TokenStream::new(),
    }
}
