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
use std::os::raw::c_int;
use std::str::FromStr;

mod trees;

use trees::{plain_literal, stream, InputTrees};

use proc_macro::token_stream::IntoIter;
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, TokenStream, TokenTree};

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
    flat.input.forget();
    match result {
        Ok(stream) => stream,
        Err(message) => internal_error(message),
    }
}

/// The input flattened into records, with the token trees that the record
/// indices stand for.
///
/// A span handle names a span of the tree a record starts, so the spans
/// are not kept apart (see `InputTrees` for the numbering).
struct Flat {
    records: Vec<KxToken>,
    text: String,
    /// Record index -> the input token tree it starts, and the spans their
    /// handles name.
    input: InputTrees,
}

impl Flat {
    /// Walks the input with an explicit stack of open groups, so deep
    /// nesting costs memory but no recursion.
    fn new(input: TokenStream) -> Flat {
        let mut flat = Flat {
            records: Vec::with_capacity(256),
            text: String::with_capacity(1024),
            input: InputTrees::with_capacity(256),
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
        self.input.trees.push(tree);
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
        let call_site = self.input.call_site;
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
                trees.push(self.input.trees[origin].clone());
                continue;
            }
            if rec.kind == KX_IDENT {
                let span = if rec.span == 0 {
                    call_site
                } else {
                    self.input.span_at(rec.span, rec.resolve)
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
                        punct.set_span(self.input.span_at(rec.span, rec.resolve));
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
                        lit.set_span(self.input.span_at(rec.span, rec.resolve));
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
                        self.input.span_at(opener.whole, opener.resolve)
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
