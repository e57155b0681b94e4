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
    resolve: u32,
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

// The bridge is compiled without optimisation in the usual dev profile
// (cargo builds proc macros like build scripts), so the per-token loops
// below use plain indexing and matches rather than iterator and `Option`
// combinators, each of which would be a call of its own there.
impl Flat {
    /// Walks the input with an explicit stack of open groups, so deep
    /// nesting costs memory but no recursion.
    fn new(input: TokenStream) -> Flat {
        let mut flat = Flat {
            records: Vec::with_capacity(256),
            text: String::with_capacity(1024),
            spans: Vec::with_capacity(256),
            trees: Vec::with_capacity(256),
        };
        flat.spans.push(Span::call_site());
        // Each entry: the remaining trees of a group and its close span.
        let mut stack: Vec<(proc_macro::token_stream::IntoIter, u8, Span)> =
            vec![(input.into_iter(), KX_NONE, Span::call_site())];
        loop {
            let depth = stack.len();
            if depth == 0 {
                break;
            }
            let Some(tree) = stack[depth - 1].0.next() else {
                let (_, delim, close) = stack.pop().expect("not empty");
                if depth > 1 {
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
            let mut rec = KxToken::default();
            match &tree {
                TokenTree::Ident(ident) => {
                    rec.kind = KX_IDENT;
                    (rec.text_off, rec.text_len) = flat.add_text(ident);
                    rec.span = flat.span(ident.span());
                }
                TokenTree::Punct(punct) => {
                    // Punctuation characters are ASCII; anything else would be
                    // refused by the core as malformed.
                    rec.kind = KX_PUNCT;
                    rec.ch = u8::try_from(punct.as_char()).unwrap_or(0);
                    rec.spacing = u8::from(punct.spacing() == Spacing::Joint);
                    rec.span = flat.span(punct.span());
                }
                TokenTree::Literal(lit) => {
                    rec.kind = KX_LITERAL;
                    (rec.text_off, rec.text_len) = flat.add_text(lit);
                    rec.span = flat.span(lit.span());
                }
                TokenTree::Group(group) => {
                    rec.kind = KX_OPEN;
                    rec.delim = match group.delimiter() {
                        Delimiter::Parenthesis => KX_PAREN,
                        Delimiter::Brace => KX_BRACE,
                        Delimiter::Bracket => KX_BRACKET,
                        Delimiter::None => KX_NONE,
                    };
                    rec.span = flat.span(group.span_open());
                    rec.whole = flat.span(group.span());
                    stack.push((group.stream().into_iter(), rec.delim, group.span_close()));
                }
            }
            flat.push(rec, Some(tree));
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

    /// Appends the printed token to the text, without a string of its own.
    fn add_text(&mut self, token: &dyn std::fmt::Display) -> (u32, u32) {
        let start = self.text.len();
        // Writing into a String cannot fail.
        let _ = write!(self.text, "{token}");
        let off = u32::try_from(start).unwrap_or(u32::MAX);
        (
            off,
            u32::try_from(self.text.len() - start).unwrap_or(u32::MAX),
        )
    }

    fn span_of(&self, handle: u32) -> Span {
        let h = handle as usize;
        if h < self.spans.len() {
            self.spans[h]
        } else {
            Span::call_site()
        }
    }

    /// The span of a new token: the hygiene of `resolve`, the location of
    /// `at`. The call-site form is made once per location and kept in
    /// `located`, indexed by handle.
    fn span_at(&self, at: u32, resolve: u32, located: &mut Vec<Option<Span>>) -> Span {
        if at == resolve || at == 0 {
            return self.span_of(at);
        }
        if resolve != 0 {
            return self.span_of(resolve).located_at(self.span_of(at));
        }
        let h = at as usize;
        if h >= self.spans.len() {
            return Span::call_site();
        }
        if located.is_empty() {
            located.resize(self.spans.len(), None);
        }
        if let Some(span) = located[h] {
            return span;
        }
        let span = Span::call_site().located_at(self.spans[h]);
        located[h] = Some(span);
        span
    }

    /// Rebuilds the output records into a token stream, with an explicit
    /// stack of the groups being built.
    ///
    /// The bridge runs unoptimised in a dev build, where every call is a
    /// call, so this loop keeps the work per record small: the trees of the
    /// innermost group are a local vector (the stack holds the enclosing
    /// ones), the call site's span is taken without a lookup, and each
    /// record's text is sliced once.
    fn rebuild(&self, records: &[KxToken], text: &[u8]) -> Result<TokenStream, &'static str> {
        let text = std::str::from_utf8(text).map_err(|_| "output text is not UTF-8")?;
        let call_site = self.spans[0];
        // Each entry: the delimiter and whole span of an open group, and the
        // trees gathered so far in the group around it.
        let mut stack: Vec<(Delimiter, Span, Vec<TokenTree>)> = Vec::with_capacity(16);
        let mut trees: Vec<TokenTree> = Vec::with_capacity(64);
        let mut located: Vec<Option<Span>> = Vec::new();
        let mut i = 0;
        let len = records.len();
        while i < len {
            let rec = &records[i];
            i += 1;
            // A record that copies an input token tree is handed back as
            // that tree; any other record is built anew.
            if rec.origin != NO_ORIGIN {
                if let Some(Some(tree)) = self.trees.get(rec.origin as usize) {
                    if rec.kind == KX_OPEN {
                        i = skip_group(records, i)?;
                    }
                    trees.push(tree.clone());
                    continue;
                }
            }
            let tree = match rec.kind {
                KX_IDENT => {
                    let s = text_of(text, rec)?;
                    let span = if rec.span == 0 {
                        call_site
                    } else {
                        self.span_at(rec.span, rec.resolve, &mut located)
                    };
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
                    if rec.span != 0 {
                        punct.set_span(self.span_at(rec.span, rec.resolve, &mut located));
                    }
                    TokenTree::Punct(punct)
                }
                KX_LITERAL => {
                    let Ok(mut lit) = text_of(text, rec)?.parse::<Literal>() else {
                        return Err("invalid literal in output");
                    };
                    if rec.span != 0 {
                        lit.set_span(self.span_at(rec.span, rec.resolve, &mut located));
                    }
                    TokenTree::Literal(lit)
                }
                KX_OPEN => {
                    let delim = match rec.delim {
                        KX_PAREN => Delimiter::Parenthesis,
                        KX_BRACE => Delimiter::Brace,
                        KX_BRACKET => Delimiter::Bracket,
                        _ => Delimiter::None,
                    };
                    let whole = if rec.whole == 0 {
                        call_site
                    } else {
                        self.span_at(rec.whole, rec.resolve, &mut located)
                    };
                    let outer = std::mem::replace(&mut trees, Vec::with_capacity(16));
                    stack.push((delim, whole, outer));
                    continue;
                }
                KX_CLOSE => {
                    let Some((delim, whole, outer)) = stack.pop() else {
                        return Err("unbalanced output");
                    };
                    let inner = std::mem::replace(&mut trees, outer);
                    let mut group = Group::new(delim, TokenStream::from_iter(inner));
                    group.set_span(whole);
                    TokenTree::Group(group)
                }
                _ => return Err("unknown token kind in output"),
            };
            trees.push(tree);
        }
        if !stack.is_empty() {
            return Err("unbalanced output");
        }
        Ok(TokenStream::from_iter(trees))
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

fn text_of<'t>(text: &'t str, rec: &KxToken) -> Result<&'t str, &'static str> {
    let start = rec.text_off as usize;
    let Some(end) = start.checked_add(rec.text_len as usize) else {
        return Err("bad text range");
    };
    match text.get(start..end) {
        Some(s) => Ok(s),
        None => Err("bad text range"),
    }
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
