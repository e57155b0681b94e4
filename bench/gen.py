#!/usr/bin/env python3
"""Writes the benchmark crates.

    gen.py OUT_DIR [--types N] [--expand PATH/TO/kestrix-expand]
                   [--registry DIR]

Creates under OUT_DIR:
  one/       one error enum derived with kestrix (the cold-build crate)
  one-hand/  the same enum with hand-written impls
  one-err-derive/
             the same enum derived with err-derive, built offline from the
             cargo directory source DIR (default /usr/share/cargo/registry,
             where Debian's librust-err-derive-dev puts it; only when it
             holds err-derive)
  kestrix/   N error enums, five variants each, derived with kestrix
  hand/      the same enums with hand-written Display, Error and From impls
  bare/      the same enums deriving Debug only, no error impls: the
             baseline the derives' shares of expansion are taken from
  expanded/  the same enums with kestrix's expansion pasted in as source

With --expand (the expansions come from kestrix-expand), also the replay
floor (see bench/replay/lib.rs), a derive with no dependencies that
returns kestrix's expansion, prepared beforehand, parsed from text:
  replay/    the N enums derived with it (macro crate: replay-macro/)
  one-replay/
             the one enum derived with it; the user crate holds the few
             runtime items the expansion names, so nothing but the macro
             crate and the user crate is built (macro: one-replay-macro/)
  one-replay-build/
             the same with a build script that does nothing in the macro
             crate (macro: one-replay-build-macro/)
  trees/     the N enums derived with the token-tree floor (see
             bench/trees/lib.rs), which reads its whole input and builds
             the same expansion as token trees (macro: trees-macro/)
  spans/     the same with the spanned token-tree floor (see
             bench/spans/lib.rs), which builds kestrix's output records,
             at kestrix's spans, from a table (macro: spans-macro/)
  noop/      the N enums derived with a derive that returns nothing: what
             the calls of a proc macro cost by themselves (macro:
             noop-macro/)

Every crate is a workspace of its own; the kestrix ones depend on the
repository's `kestrix` crate by path. All enums also derive Debug, as real
ones do.
"""

import argparse
import glob
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The five variants of every enum: (helper-attributed declaration, bare
# declaration). The mix is what error enums usually hold: a wrapped I/O error
# with context, a message built from fields, a #[from] conversion, a
# transparent forward and a tuple field in the message.
VARIANTS = [
    ('#[error("cannot read {path}")]\n    Read { path: String, #[source] cause: std::io::Error },',
     'Read { path: String, cause: std::io::Error },'),
    ('#[error("line {line}: unknown key `{key}`")]\n    UnknownKey { line: usize, key: String },',
     'UnknownKey { line: usize, key: String },'),
    ('#[error("invalid number")]\n    Parse(#[from] std::num::ParseIntError),',
     'Parse(std::num::ParseIntError),'),
    ('#[error(transparent)]\n    Io(#[from] std::io::Error),',
     'Io(std::io::Error),'),
    ('#[error("timed out after {0} ms")]\n    Timeout(u64),',
     'Timeout(u64),'),
]

HAND_IMPLS = '''impl std::fmt::Display for {name} {{
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {{
        match self {{
            {name}::Read {{ path, .. }} => write!(f, "cannot read {{path}}"),
            {name}::UnknownKey {{ line, key }} => write!(f, "line {{line}}: unknown key `{{key}}`"),
            {name}::Parse(_) => f.write_str("invalid number"),
            {name}::Io(e) => std::fmt::Display::fmt(e, f),
            {name}::Timeout(ms) => write!(f, "timed out after {{ms}} ms"),
        }}
    }}
}}

impl std::error::Error for {name} {{
    fn source(&self) -> Option<&(dyn std::error::Error + 'static)> {{
        match self {{
            {name}::Read {{ cause, .. }} => Some(cause),
            {name}::Parse(e) => Some(e),
            {name}::Io(e) => std::error::Error::source(e),
            {name}::UnknownKey {{ .. }} | {name}::Timeout(_) => None,
        }}
    }}
}}

impl From<std::num::ParseIntError> for {name} {{
    fn from(e: std::num::ParseIntError) -> Self {{
        {name}::Parse(e)
    }}
}}

impl From<std::io::Error> for {name} {{
    fn from(e: std::io::Error) -> Self {{
        {name}::Io(e)
    }}
}}
'''

# Uses every enum, so the whole crate is type-checked and code is generated
# for the impls the way a real crate calls them.
USE_FN = '''
pub fn describe(e: &dyn std::error::Error) -> String {
    let mut s = e.to_string();
    let mut cur = e.source();
    while let Some(c) = cur {
        s.push_str(": ");
        s.push_str(&c.to_string());
        cur = c.source();
    }
    s
}
'''


def enum_name(i):
    return f"Error{i}"


def derived_enum(i):
    body = "\n    ".join(v[0] for v in VARIANTS)
    return f"#[derive(Debug, kestrix::Error)]\npub enum {enum_name(i)} {{\n    {body}\n}}\n"


def err_derive_enum(i):
    body = "\n    ".join(ERR_DERIVE_VARIANTS)
    return f"#[derive(Debug, err_derive::Error)]\npub enum {enum_name(i)} {{\n    {body}\n}}\n"


def bare_enum(i):
    body = "\n    ".join(v[1] for v in VARIANTS)
    return f"#[derive(Debug)]\npub enum {enum_name(i)} {{\n    {body}\n}}\n"


KESTRIX_DEP = f'kestrix = {{ path = "{os.path.join(ROOT, "crates", "kestrix")}" }}\n'

# err-derive's attributes for the five variants: a display with its
# arguments, `source` and `from` on fields. It has no transparent
# forwarding; the fourth variant displays its source instead.
ERR_DERIVE_VARIANTS = [
    '#[error(display = "cannot read {}", path)]\n'
    '    Read { path: String, #[error(source)] cause: std::io::Error },',
    '#[error(display = "line {}: unknown key `{}`", line, key)]\n'
    '    UnknownKey { line: usize, key: String },',
    '#[error(display = "invalid number")]\n'
    '    Parse(#[error(source, from)] std::num::ParseIntError),',
    '#[error(display = "{}", _0)]\n    Io(#[error(source, from)] std::io::Error),',
    '#[error(display = "timed out after {} ms", _0)]\n    Timeout(u64),',
]


def manifest(name, deps="", extra=""):
    return (f'[package]\nname = "{name}"\nversion = "0.1.0"\nedition = "2021"\n'
            f'publish = false\n{extra}\n[dependencies]\n{deps}\n[workspace]\n')


def write_crate(out, name, deps, source, extra="", files=None):
    """Writes the crate OUT/NAME with src/lib.rs = source; `files` maps
    further paths inside the crate to their text."""
    src = os.path.join(out, name, "src")
    os.makedirs(src, exist_ok=True)
    files = dict(files or {})
    files["Cargo.toml"] = manifest("bench-" + name, deps, extra)
    files[os.path.join("src", "lib.rs")] = source
    for rel, text in files.items():
        path = os.path.join(out, name, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def expand(tool, source, raw=False):
    """The expansion of every derive in `source`, from kestrix-expand."""
    cmd = [tool, "-"] + (["--raw"] if raw else [])
    r = subprocess.run(cmd, input=source, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"kestrix-expand failed:\n{r.stderr}")
    return r.stdout


# One token of kestrix-expand's `--tokens` output: kind, text, span, the
# whole span of a group, and how it is made (copied from an input token, or
# new with the hygiene of a span).
TOKEN_LINE = re.compile(r"^(ident|punct|literal|open|close) (.*?) @(\S+)(?: whole @(\S+))?"
                        r"(?: new resolve @(\S+)| new| from (\d+))$")


def input_handles(source):
    """The span handles the proc-macro bridge gives the derive's input, by
    byte range of `source`: the input is `source` without its leading
    `#[derive(...)]`, its records are its tokens in order with one Close
    after each group's contents, and record i names its token (or opening
    delimiter) by 3i + 1, its group's whole span by 3i + 2 and the
    closing delimiter by 3i + 3. The benchmark's enums hold identifiers,
    one-character punctuation, plain string and integer literals and
    groups, which is all this lexer reads."""
    tokens = []  # (kind, start, end)
    i, n = 0, len(source)
    while i < n:
        c = source[i]
        if c.isspace():
            i += 1
        elif c.isalpha() or c == "_":
            j = i
            while j < n and (source[j].isalnum() or source[j] == "_"):
                j += 1
            tokens.append(("word", i, j))
            i = j
        elif c.isdigit():
            j = i
            while j < n and source[j].isalnum():
                j += 1
            tokens.append(("word", i, j))
            i = j
        elif c == '"':
            j = i + 1
            while source[j] != '"':
                j += 2 if source[j] == "\\" else 1
            tokens.append(("word", i, j + 1))
            i = j + 1
        else:
            kind = "open" if c in "([{" else "close" if c in ")]}" else "punct"
            tokens.append((kind, i, i + 1))
            i += 1
    # Leave out `#` and the bracket group of the derive attribute.
    assert source.startswith("#[derive(")
    depth, k = 0, 1
    while True:
        depth += {"open": 1, "close": -1}.get(tokens[k][0], 0)
        k += 1
        if depth == 0:
            break
    handles, opens = {}, []
    for r, (kind, start, end) in enumerate(tokens[k:]):
        if kind == "close":
            o, ostart = opens.pop()
            handles.setdefault((start, end), 3 * o + 3)
            handles.setdefault((ostart, end), 3 * o + 2)
            continue
        handles.setdefault((start, end), 3 * r + 1)
        if kind == "open":
            opens.append((r, start))
    return handles


def records_table(tool, source):
    """kestrix's output records for the one declaration in `source`, as the
    Rust expressions the spanned token-tree floor includes: the records,
    each a copy of an input tree or a new token at a span handle (0 for the
    call site) with the hygiene of another, a copied group's contents left
    out; and the distinct words of the new identifiers, which the records
    name by index."""
    r = subprocess.run([tool, "--tokens", "--nightly", "-"], input=source,
                       capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"kestrix-expand --tokens failed:\n{r.stderr}")
    handles = input_handles(source)

    def handle(at):
        if at is None or at == "call":
            return 0
        lo, hi = (int(x) for x in at.split(".."))
        if (lo, hi) not in handles:
            sys.exit(f"gen.py: no input token spans {lo}..{hi}")
        return handles[(lo, hi)]

    delims = {"()": "Parenthesis", "[]": "Bracket", "{}": "Brace"}
    out, words, skip = [], [], 0
    for line in r.stdout.splitlines()[1:]:
        m = TOKEN_LINE.match(line)
        if not m:
            sys.exit(f"gen.py: unexpected line from kestrix-expand --tokens: {line}")
        kind, text, at, whole, resolve, origin = m.groups()
        if skip:
            skip += {"open": 1, "close": -1}.get(kind, 0)
            continue
        if origin is not None:
            out.append(f"Rec::Copy({origin})")
            skip = 1 if kind == "open" else 0
            continue
        span = f"{handle(at)}, {handle(resolve)}"
        if kind == "ident":
            if text not in words:
                words.append(text)
            out.append(f"Rec::Ident({words.index(text)}, {span})")
        elif kind == "punct":
            ch, spacing = text.split(" ")
            joint = "true" if spacing == "joint" else "false"
            out.append(f"Rec::Punct('{chr(92) + ch if ch in (chr(39), chr(92)) else ch}', "
                       f"{joint}, {span})")
        elif kind == "literal":
            out.append(f"Rec::Literal({rust_string(text)}, {span})")
        elif kind == "open":
            out.append(f"Rec::Open(Delimiter::{delims[text]}, {handle(whole)}, {handle(resolve)})")
        else:
            out.append("Rec::Close")
    return ("[\n" + "".join(f"    {x},\n" for x in out) + "]\n",
            "[" + ", ".join(rust_string(w) for w in words) + "]\n")


def rust_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def expansions_table(text):
    """kestrix-expand's output split per type, as the Rust expression the
    replay macro includes: a slice of (name, expansion) sorted by name."""
    parts = re.split(r"^// expansion for (?:enum|struct|union) (\S+)\n", text, flags=re.M)
    pairs = sorted(zip(parts[1::2], parts[2::2]))
    return "[\n" + "".join(f"    ({rust_string(n)}, {rust_string(e)}),\n" for n, e in pairs) + "]\n"


def runtime_module():
    """The runtime items the expansion names, `kestrix::__private`, as a
    module of the user crate: the replay floor then builds no runtime
    crate."""
    with open(os.path.join(ROOT, "crates", "kestrix", "src", "lib.rs")) as f:
        text = f.read()
    start = text.index("pub mod __private {")
    depth = 0
    for i in range(start, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return ("#[allow(unexpected_cfgs, clippy::all)]\nmod kestrix {\n"
                        + text[start:i + 1] + "\n}\n")
    sys.exit("gen.py: no end of `pub mod __private` in the kestrix crate")


def replay_crates(out, name, derived, expansion, header, build_script=False, runtime=False,
                  floor="replay", records=None):
    """A floor that returns prepared expansions (bench/FLOOR/lib.rs: the
    replay floor, the token-tree floor `trees`, or the spanned token-tree
    floor `spans`, which also takes `records`, the tables records_table
    writes): the macro crate NAME-macro and the user crate NAME, whose
    source is `derived` with kestrix's derive swapped for the floor's."""
    macro = name + "-macro"
    files = {os.path.join("src", "expansions.rs"): expansions_table(expansion)}
    if floor in ("trees", "spans"):
        # The bridge's own input trees, spans, streams and literals.
        with open(os.path.join(ROOT, "crates", "kestrix-impl", "src", "trees.rs")) as f:
            files[os.path.join("src", "trees.rs")] = f.read()
    if records is not None:
        files[os.path.join("src", "records.rs")], files[os.path.join("src", "words.rs")] = records
    extra = "\n[lib]\nproc-macro = true\n"
    if build_script:
        files["build.rs"] = "fn main() {}\n"
        extra = '\nbuild = "build.rs"' + extra
    with open(os.path.join(ROOT, "bench", floor, "lib.rs")) as f:
        write_crate(out, macro, "", f.read(), extra=extra, files=files)
    user = derived.replace("kestrix::Error", f"{floor}::Error")
    deps = f'{floor} = {{ package = "bench-{macro}", path = "../{macro}" }}\n'
    if runtime:
        user += "\n" + runtime_module()
    else:
        deps += KESTRIX_DEP
    write_crate(out, name, deps, header + user + USE_FN)


# A derive named `Error` that returns no tokens: the cost of calling a
# proc macro, handing it the input and taking back an empty stream.
NOOP_MACRO = """//! The call floor: a derive that does no work and returns nothing.
use proc_macro::TokenStream;

#[proc_macro_derive(Error, attributes(error, source, from, backtrace))]
pub fn derive_error(_input: TokenStream) -> TokenStream {
    TokenStream::new()
}
"""


def noop_crates(out, derived, header):
    write_crate(out, "noop-macro", "", NOOP_MACRO, extra="\n[lib]\nproc-macro = true\n")
    deps = 'noop = { package = "bench-noop-macro", path = "../noop-macro" }\n'
    write_crate(out, "noop", deps, header + derived.replace("kestrix::Error", "noop::Error") + USE_FN)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    ap.add_argument("--types", type=int, default=2000)
    ap.add_argument("--expand", help="path to kestrix-expand")
    ap.add_argument("--registry", default="/usr/share/cargo/registry",
                    help="cargo directory source holding err-derive and its dependencies")
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)

    header = "//! Generated by bench/gen.py.\n#![allow(dead_code)]\n\n"
    write_crate(a.out, "one", KESTRIX_DEP, header + derived_enum(0) + USE_FN)
    write_crate(a.out, "one-hand", "",
                header + bare_enum(0) + "\n" + HAND_IMPLS.format(name=enum_name(0)) + USE_FN)
    found = sorted(glob.glob(os.path.join(a.registry, "err-derive-*")))
    if found:
        version = os.path.basename(found[-1])[len("err-derive-"):]
        config = (f'[source.crates-io]\nreplace-with = "system"\n\n'
                  f'[source.system]\ndirectory = "{a.registry}"\n')
        write_crate(a.out, "one-err-derive", f'err-derive = "={version}"\n',
                    header.replace("dead_code", "dead_code, non_local_definitions")
                    + err_derive_enum(0) + USE_FN,
                    files={os.path.join(".cargo", "config.toml"): config})

    derived = "\n".join(derived_enum(i) for i in range(a.types))
    write_crate(a.out, "kestrix", KESTRIX_DEP, header + derived + USE_FN)
    hand = "\n".join(bare_enum(i) + "\n" + HAND_IMPLS.format(name=enum_name(i))
                     for i in range(a.types))
    write_crate(a.out, "hand", "", header + hand + USE_FN)
    bare = "\n".join(bare_enum(i) for i in range(a.types))
    write_crate(a.out, "bare", "", header + bare + USE_FN)
    noop_crates(a.out, derived, header)
    if a.expand:
        write_crate(a.out, "expanded", KESTRIX_DEP,
                    header + bare + "\n" + expand(a.expand, derived) + USE_FN)
        raw = expand(a.expand, derived, raw=True)
        replay_crates(a.out, "replay", derived, raw, header)
        replay_crates(a.out, "trees", derived, raw, header, floor="trees")
        replay_crates(a.out, "spans", derived, raw, header, floor="spans",
                      records=records_table(a.expand, derived_enum(0)))
        one = expand(a.expand, derived_enum(0), raw=True)
        replay_crates(a.out, "one-replay", derived_enum(0), one, header, runtime=True)
        replay_crates(a.out, "one-replay-build", derived_enum(0), one, header,
                      build_script=True, runtime=True)


if __name__ == "__main__":
    main()
