//! The derive macro of `kestrix`.
//!
//! This crate is a thin bridge: it flattens the compiler's token trees into
//! plain records, hands them to the C++ derive core through its C
//! interface, and rebuilds the records that come back into a token stream.
//! Tokens that the core copied from the input are handed back as the
//! compiler's own token trees, so they keep every span and property they
//! came with.

use std::ffi::c_void;
use std::iter::FromIterator;
use std::os::raw::c_int;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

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

/// One token record of the C interface (`kx_token`).
#[repr(C)]
#[derive(Clone, Copy, Default)]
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
}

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

/// Derives `std::error::Error`, `core::fmt::Display` and `core::convert::From`
/// implementations for a struct or enum.
#[proc_macro_derive(Error, attributes(backtrace, error, from, source))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    let flat = Flat::new(input);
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
        return internal_error("the core refused the call");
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
    result.unwrap_or_else(internal_error)
}

/// The input flattened into records, with the spans and token trees that
/// the record indices and span handles stand for.
struct Flat {
    records: Vec<KxToken>,
    text: String,
    /// Span handle -> span; handle 0 is the call site.
    spans: Vec<Span>,
    /// Record index -> the input token tree it starts (none for a Close).
    trees: Vec<Option<TokenTree>>,
}

impl Flat {
    /// Walks the input with an explicit stack of open groups, so deep
    /// nesting costs memory but no recursion.
    fn new(input: TokenStream) -> Flat {
        let mut flat = Flat {
            records: Vec::new(),
            text: String::new(),
            spans: vec![Span::call_site()],
            trees: Vec::new(),
        };
        // Each entry: the remaining trees of a group and its close span.
        let mut stack: Vec<(proc_macro::token_stream::IntoIter, Option<(u8, Span)>)> =
            vec![(input.into_iter(), None)];
        while let Some((iter, _)) = stack.last_mut() {
            let Some(tree) = iter.next() else {
                if let Some((_, Some((delim, close)))) = stack.pop() {
                    let span = flat.span(close);
                    flat.push(
                        KxToken {
                            kind: KX_CLOSE,
                            delim,
                            span,
                            ..KxToken::default()
                        },
                        None,
                    );
                }
                continue;
            };
            match &tree {
                TokenTree::Ident(ident) => {
                    let (text_off, text_len) = flat.add_text(&ident.to_string());
                    let span = flat.span(ident.span());
                    let rec = KxToken {
                        kind: KX_IDENT,
                        text_off,
                        text_len,
                        span,
                        ..KxToken::default()
                    };
                    flat.push(rec, Some(tree));
                }
                TokenTree::Punct(punct) => {
                    // Punctuation characters are ASCII; anything else would be
                    // refused by the core as malformed.
                    let ch = u8::try_from(punct.as_char()).unwrap_or(0);
                    let spacing = u8::from(punct.spacing() == Spacing::Joint);
                    let span = flat.span(punct.span());
                    let rec = KxToken {
                        kind: KX_PUNCT,
                        ch,
                        spacing,
                        span,
                        ..KxToken::default()
                    };
                    flat.push(rec, Some(tree));
                }
                TokenTree::Literal(lit) => {
                    let (text_off, text_len) = flat.add_text(&lit.to_string());
                    let span = flat.span(lit.span());
                    let rec = KxToken {
                        kind: KX_LITERAL,
                        text_off,
                        text_len,
                        span,
                        ..KxToken::default()
                    };
                    flat.push(rec, Some(tree));
                }
                TokenTree::Group(group) => {
                    let delim = match group.delimiter() {
                        Delimiter::Parenthesis => KX_PAREN,
                        Delimiter::Brace => KX_BRACE,
                        Delimiter::Bracket => KX_BRACKET,
                        Delimiter::None => KX_NONE,
                    };
                    let span = flat.span(group.span_open());
                    let whole = flat.span(group.span());
                    let close = group.span_close();
                    let inner = group.stream().into_iter();
                    let rec = KxToken {
                        kind: KX_OPEN,
                        delim,
                        span,
                        whole,
                        ..KxToken::default()
                    };
                    flat.push(rec, Some(tree));
                    stack.push((inner, Some((delim, close))));
                }
            }
        }
        flat
    }

    fn push(&mut self, mut rec: KxToken, tree: Option<TokenTree>) {
        rec.origin = NO_ORIGIN;
        self.records.push(rec);
        self.trees.push(tree);
    }

    fn span(&mut self, span: Span) -> u32 {
        let handle = u32::try_from(self.spans.len()).unwrap_or(0);
        self.spans.push(span);
        handle
    }

    fn add_text(&mut self, s: &str) -> (u32, u32) {
        let off = u32::try_from(self.text.len()).unwrap_or(u32::MAX);
        self.text.push_str(s);
        (off, u32::try_from(s.len()).unwrap_or(u32::MAX))
    }

    fn span_of(&self, handle: u32) -> Span {
        usize::try_from(handle)
            .ok()
            .and_then(|h| self.spans.get(h))
            .copied()
            .unwrap_or_else(Span::call_site)
    }

    /// Rebuilds the output records into a token stream, with an explicit
    /// stack of the groups being built.
    fn rebuild(&self, records: &[KxToken], text: &[u8]) -> Result<TokenStream, &'static str> {
        // Each entry: delimiter, whole span, the trees gathered so far.
        let mut stack: Vec<(Delimiter, Span, Vec<TokenTree>)> =
            vec![(Delimiter::None, Span::call_site(), Vec::new())];
        let mut i = 0;
        while i < records.len() {
            let rec = records[i];
            i += 1;
            if let Some(tree) = self.original(rec.origin) {
                if rec.kind == KX_OPEN {
                    i = skip_group(records, i)?;
                }
                stack.last_mut().ok_or("unbalanced output")?.2.push(tree);
                continue;
            }
            let span = self.span_of(rec.span);
            let tree = match rec.kind {
                KX_IDENT => {
                    let s = text_of(text, rec)?;
                    let ident = match s.strip_prefix("r#") {
                        Some(raw) => Ident::new_raw(raw, span),
                        None => Ident::new(s, span),
                    };
                    TokenTree::Ident(ident)
                }
                KX_PUNCT => {
                    let spacing = if rec.spacing == 1 {
                        Spacing::Joint
                    } else {
                        Spacing::Alone
                    };
                    let mut punct = Punct::new(char::from(rec.ch), spacing);
                    punct.set_span(span);
                    TokenTree::Punct(punct)
                }
                KX_LITERAL => {
                    let mut lit: Literal = text_of(text, rec)?
                        .parse()
                        .map_err(|_| "invalid literal in output")?;
                    lit.set_span(span);
                    TokenTree::Literal(lit)
                }
                KX_OPEN => {
                    let delim = match rec.delim {
                        KX_PAREN => Delimiter::Parenthesis,
                        KX_BRACE => Delimiter::Brace,
                        KX_BRACKET => Delimiter::Bracket,
                        _ => Delimiter::None,
                    };
                    stack.push((delim, self.span_of(rec.whole), Vec::new()));
                    continue;
                }
                KX_CLOSE => {
                    if stack.len() < 2 {
                        return Err("unbalanced output");
                    }
                    let (delim, whole, trees) = stack.pop().ok_or("unbalanced output")?;
                    let mut group = Group::new(delim, TokenStream::from_iter(trees));
                    group.set_span(whole);
                    TokenTree::Group(group)
                }
                _ => return Err("unknown token kind in output"),
            };
            stack.last_mut().ok_or("unbalanced output")?.2.push(tree);
        }
        if stack.len() != 1 {
            return Err("unbalanced output");
        }
        let (_, _, trees) = stack.pop().ok_or("unbalanced output")?;
        Ok(TokenStream::from_iter(trees))
    }

    /// The input token tree that an output record copies, if any.
    fn original(&self, origin: u32) -> Option<TokenTree> {
        if origin == NO_ORIGIN {
            return None;
        }
        let index = usize::try_from(origin).ok()?;
        self.trees.get(index)?.clone()
    }
}

/// The index just past the Close that matches an Open whose contents start
/// at `i`.
fn skip_group(records: &[KxToken], mut i: usize) -> Result<usize, &'static str> {
    let mut depth = 1usize;
    while i < records.len() {
        match records[i].kind {
            KX_OPEN => depth += 1,
            KX_CLOSE => depth -= 1,
            _ => {}
        }
        i += 1;
        if depth == 0 {
            return Ok(i);
        }
    }
    Err("unbalanced output")
}

fn text_of(text: &[u8], rec: KxToken) -> Result<&str, &'static str> {
    let start = usize::try_from(rec.text_off).map_err(|_| "bad text range")?;
    let len = usize::try_from(rec.text_len).map_err(|_| "bad text range")?;
    let bytes = text
        .get(start..start.checked_add(len).ok_or("bad text range")?)
        .ok_or("bad text range")?;
    std::str::from_utf8(bytes).map_err(|_| "output text is not UTF-8")
}

/// `::core::compile_error! { "internal error in kestrix: …" }` at the call
/// site, for a failure of the bridge itself.
fn internal_error(what: &str) -> TokenStream {
    let span = Span::call_site();
    let punct = |c: char, spacing: Spacing| {
        let mut p = Punct::new(c, spacing);
        p.set_span(span);
        TokenTree::Punct(p)
    };
    let mut message = Literal::string(&format!("internal error in kestrix: {what}"));
    message.set_span(span);
    let mut body = Group::new(
        Delimiter::Brace,
        TokenStream::from(TokenTree::Literal(message)),
    );
    body.set_span(span);
    TokenStream::from_iter([
        punct(':', Spacing::Joint),
        punct(':', Spacing::Alone),
        TokenTree::Ident(Ident::new("core", span)),
        punct(':', Spacing::Joint),
        punct(':', Spacing::Alone),
        TokenTree::Ident(Ident::new("compile_error", span)),
        punct('!', Spacing::Alone),
        TokenTree::Group(body),
    ])
}
