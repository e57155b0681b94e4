#!/usr/bin/env python3
"""rust-analyzer expands the derive as the compiler does.

Sends derive inputs to rust-analyzer's proc-macro server (its JSON-lines
protocol, span mode "Id": every span is a number chosen here), decodes the
token trees it answers with, and checks them against kestrix-expand:

  * a struct and a generic enum: the same tokens as `kestrix-expand --raw
    --stable` prints (kinds, texts, delimiters, and the spacing the text
    shows), and spans that come from the input;
  * a misuse: exactly one `::core::compile_error!` with the message that
    kestrix-expand reports, spanning the input tokens it underlines.

Usage: rust-analyzer-expand.py SERVER DYLIB KESTRIX-EXPAND
The dylib must be built by the toolchain the server ships with (a stable
one, so the derive writes no `provide`).
"""

import json
import os
import re
import subprocess
import sys
import tempfile

# The derive inputs, as a user writes them (each item's `#[derive]` is
# removed before it goes to the server, as the compiler does), and the
# names in them that the output must use with their input spans.
FIXTURES = [
    ("ReadError", ["ReadError"], """
#[derive(Debug, Error)]
#[error("cannot read {path:?} at line {line}: {source}")]
pub struct ReadError {
    path: std::path::PathBuf,
    line: usize,
    #[source]
    source: std::io::Error,
    backtrace: std::backtrace::Backtrace,
}
"""),
    ("LookupError", ["LookupError", "a", "K", "E", "Missing", "Backend", "Other", "Code"], """
#[derive(Debug, Error)]
pub enum LookupError<'a, K: std::fmt::Debug, E> where E: Send {
    #[error("no entry for {0:?}")]
    Missing(K),
    #[error(r#"backend "{name}" failed"#)]
    Backend { name: &'a str, #[source] cause: E },
    #[error(transparent)]
    Other(#[from] std::io::Error),
    #[error("code {} {:?} {} {}", 0x1F_u8, 'x', 1.5e3, r##"a "raw" one"##)]
    Code,
}
"""),
]

# Two variants with the same #[from] type: one compile error, on the
# second `#[from] io::Error`.
MISUSE = ("Conflict", """
#[derive(Debug, Error)]
enum Conflict {
    #[error("read")]
    Read(#[from] io::Error),
    #[error("write")]
    Write(#[from] io::Error),
}
""")

# Span ids of the global spans; the input's tokens get 1, 2, 3, ...
CALL_SITE, DEF_SITE, MIXED_SITE = 1_000_000, 1_000_001, 1_000_002

PUNCT_CHARS = set("~!@#$%^&*-=+|;:,./<>?'")
OPEN = {"(": 1, "{": 2, "[": 3}
CLOSE = {")": 1, "}": 2, "]": 3}
DELIMS = {0: ("\u2991", "\u2992"), 1: ("(", ")"), 2: ("{", "}"), 3: ("[", "]")}
# Pairs the printer separates when the first is alone, since written
# together they would read back as one operator.
OPERATOR_PAIRS = {"::", "->", "=>", "==", "!=", "<=", ">=", "&&", "||", "+=", "-=",
                  "*=", "/=", "%=", "^=", "&=", "|=", ".."}

# Literal kinds of the flat tree.
LIT_BYTE, LIT_CHAR, LIT_INT, LIT_FLOAT, LIT_STR, LIT_STR_RAW = 1, 2, 3, 4, 5, 6
LIT_BYTE_STR, LIT_BYTE_STR_RAW, LIT_C_STR, LIT_C_STR_RAW = 7, 8, 9, 10
NO_SUFFIX = 0xFFFFFFFF
SUFFIX = re.compile(r"(?:[iu](?:8|16|32|64|128|size)|f32|f64)$")


class Failed(Exception):
    pass


# --- Tokens ---------------------------------------------------------------
#
# A token is a dict: kind ("ident", "punct", "literal", "group"), text,
# span; a punct has "joint"; a group has "delim" (1 paren, 2 brace,
# 3 bracket), "close_span" and "trees". Lexed tokens also carry their
# character range in the source ("lo", "hi").

STRING = re.compile(r'(?:br|cr|r)(#*)"|[bc]?"')
CHAR = re.compile(r"b?'(?:\\[^']+|[^\\'])'")
NUMBER = re.compile(r"0[xob][0-9a-fA-F_]+|[0-9][0-9_]*(?:\.[0-9][0-9_]*)?(?:[eE][+-]?[0-9_]+)?")
IDENT = re.compile(r"(?:r#)?[^\W\d]\w*")
SUFFIX_AFTER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def lex(src):
    """The token trees of Rust source text (enough of Rust for the fixtures
    and for kestrix-expand's output)."""
    root = {"kind": "group", "delim": 0, "trees": []}
    stack = [root]
    i, n = 0, len(src)

    def add(tok, lo, hi):
        tok["lo"], tok["hi"] = lo, hi
        stack[-1]["trees"].append(tok)

    def with_suffix(j):
        m = SUFFIX_AFTER.match(src, j)
        return m.end() if m else j

    while i < n:
        c = src[i]
        if c.isspace():
            i += 1
        elif src.startswith("//", i):
            end = src.find("\n", i)
            i = n if end < 0 else end
        elif src.startswith("/*", i):
            i = src.index("*/", i) + 2
        elif c in OPEN:
            group = {"kind": "group", "delim": OPEN[c], "trees": [], "lo": i}
            stack[-1]["trees"].append(group)
            stack.append(group)
            i += 1
        elif c in CLOSE:
            group = stack.pop()
            if group["delim"] != CLOSE[c] or not stack:
                raise Failed(f"unbalanced {c!r} at {i}")
            group["hi"] = i + 1
            i += 1
        elif m := STRING.match(src, i):
            if m.group(1) is not None:  # raw: no escapes, ends at the quote and hashes
                j = src.index('"' + m.group(1), m.end()) + 1 + len(m.group(1))
            else:
                j = m.end()
                while src[j] != '"':
                    j += 2 if src[j] == "\\" else 1
                j += 1
            j = with_suffix(j)
            add({"kind": "literal", "text": src[i:j]}, i, j)
            i = j
        elif m := CHAR.match(src, i):
            j = with_suffix(m.end())
            add({"kind": "literal", "text": src[i:j]}, i, j)
            i = j
        elif c.isdigit():
            j = with_suffix(NUMBER.match(src, i).end())
            add({"kind": "literal", "text": src[i:j]}, i, j)
            i = j
        elif m := IDENT.match(src, i):
            add({"kind": "ident", "text": m.group(0)}, i, m.end())
            i = m.end()
        elif c in PUNCT_CHARS:
            # Joint when the next character is punctuation too; the quote
            # of a lifetime is joint with its name.
            joint = c == "'" or (i + 1 < n and src[i + 1] in PUNCT_CHARS)
            add({"kind": "punct", "text": c, "joint": joint}, i, i + 1)
            i += 1
        else:
            raise Failed(f"cannot lex {c!r} at {i}")
    if len(stack) != 1:
        raise Failed("unclosed group")
    return root["trees"]


def number_spans(trees, counter):
    """Gives every token (and each group's close) a fresh span id."""
    for t in trees:
        t["span"] = next(counter)
        if t["kind"] == "group":
            number_spans(t["trees"], counter)
            t["close_span"] = next(counter)


def walk(trees):
    for t in trees:
        yield t
        if t["kind"] == "group":
            yield from walk(t["trees"])


def strip_derives(trees):
    """The item without its `#[derive(...)]` attributes."""
    out, k = [], 0
    while k < len(trees):
        t = trees[k]
        nxt = trees[k + 1] if k + 1 < len(trees) else None
        if (t["kind"] == "punct" and t["text"] == "#" and nxt and nxt["kind"] == "group"
                and nxt["delim"] == 3 and nxt["trees"] and nxt["trees"][0].get("text") == "derive"):
            k += 2
            continue
        out.append(t)
        k += 1
    return out


# --- The flat tree ----------------------------------------------------------

def literal_parts(text):
    """(kind with the raw hash count in its high byte, contents, suffix)."""
    m = re.match(r"(b|br|r|c|cr)?(#*)([\"'])", text)
    if not m:
        suffix = SUFFIX.search(text)
        body = text[: suffix.start()] if suffix else text
        is_float = not body.startswith("0x") and re.search(r"[.eE]", body) is not None
        return (LIT_FLOAT if is_float else LIT_INT), body, (suffix.group(0) if suffix else None)
    prefix, hashes, quote = m.group(1) or "", len(m.group(2)), m.group(3)
    end = text.rindex(quote + "#" * hashes) if prefix.endswith("r") else text.rindex(quote)
    body = text[m.end():end]
    suffix = text[end + 1 + hashes:] or None
    kind = {("", '"'): LIT_STR, ("r", '"'): LIT_STR_RAW, ("b", '"'): LIT_BYTE_STR,
            ("br", '"'): LIT_BYTE_STR_RAW, ("c", '"'): LIT_C_STR, ("cr", '"'): LIT_C_STR_RAW,
            ("", "'"): LIT_CHAR, ("b", "'"): LIT_BYTE}[(prefix, quote)]
    return kind | (hashes << 8), body, suffix


def literal_text(kind, body, suffix):
    hashes, kind = "#" * (kind >> 8), kind & 0xFF
    quoted = {LIT_BYTE: f"b'{body}'", LIT_CHAR: f"'{body}'", LIT_STR: f'"{body}"',
              LIT_STR_RAW: f'r{hashes}"{body}"{hashes}', LIT_BYTE_STR: f'b"{body}"',
              LIT_BYTE_STR_RAW: f'br{hashes}"{body}"{hashes}', LIT_C_STR: f'c"{body}"',
              LIT_C_STR_RAW: f'cr{hashes}"{body}"{hashes}'}.get(kind, body)
    return quoted + (suffix or "")


def encode(trees):
    """The flat tree of a token stream: groups breadth first, each group's
    children one slice of `token_tree`."""
    flat = {"subtree": [], "literal": [], "punct": [], "ident": [], "token_tree": [], "text": []}
    strings = {}

    def intern(s):
        if s not in strings:
            strings[s] = len(flat["text"])
            flat["text"].append(s)
        return strings[s]

    queue = [(CALL_SITE, CALL_SITE, 0, trees)]
    flat["subtree"].extend([0] * 5)
    head = 0
    while head < len(queue):
        open_span, close_span, delim, children = queue[head]
        first = len(flat["token_tree"])
        for t in children:
            if t["kind"] == "group":
                index = len(queue)
                queue.append((t["span"], t["close_span"], t["delim"], t["trees"]))
                flat["subtree"].extend([0] * 5)
                flat["token_tree"].append(index << 2)
            elif t["kind"] == "literal":
                kind, body, suffix = literal_parts(t["text"])
                flat["token_tree"].append(len(flat["literal"]) // 4 << 2 | 1)
                flat["literal"] += [t["span"], intern(body), kind,
                                    NO_SUFFIX if suffix is None else intern(suffix)]
            elif t["kind"] == "punct":
                flat["token_tree"].append(len(flat["punct"]) // 3 << 2 | 2)
                flat["punct"] += [t["span"], ord(t["text"]), 1 if t["joint"] else 0]
            else:
                raw = t["text"].startswith("r#")
                flat["token_tree"].append(len(flat["ident"]) // 3 << 2 | 3)
                flat["ident"] += [t["span"], intern(t["text"][2:] if raw else t["text"]), int(raw)]
        flat["subtree"][5 * head:5 * head + 5] = [open_span, close_span, delim, first,
                                                  len(flat["token_tree"])]
        head += 1
    return flat


def decode(flat):
    """The token trees of a flat tree."""
    text = flat["text"]

    def subtree(index):
        open_span, close_span, delim, first, end = flat["subtree"][5 * index:5 * index + 5]
        trees = []
        for entry in flat["token_tree"][first:end]:
            k, tag = entry >> 2, entry & 3
            if tag == 0:
                trees.append(subtree(k))
            elif tag == 1:
                span, body, kind, suffix = flat["literal"][4 * k:4 * k + 4]
                trees.append({"kind": "literal", "span": span, "text": literal_text(
                    kind, text[body], None if suffix == NO_SUFFIX else text[suffix])})
            elif tag == 2:
                span, ch, spacing = flat["punct"][3 * k:3 * k + 3]
                trees.append({"kind": "punct", "span": span, "text": chr(ch),
                              "joint": spacing == 1})
            else:
                span, s, raw = flat["ident"][3 * k:3 * k + 3]
                trees.append({"kind": "ident", "span": span,
                              "text": ("r#" if raw else "") + text[s]})
        return {"kind": "group", "delim": delim, "span": open_span, "close_span": close_span,
                "trees": trees}

    return subtree(0)["trees"]


# --- Comparisons ------------------------------------------------------------

def flatten(trees):
    """(kind, text, token) per token, with a group's delimiters as tokens."""
    out = []
    for t in trees:
        if t["kind"] == "group":
            opener, closer = DELIMS[t["delim"]]
            out.append(("open", opener, t))
            out.extend(flatten(t["trees"]))
            out.append(("close", closer, t))
        else:
            out.append((t["kind"], t["text"], t))
    return out


def compare_tokens(name, got, want):
    """The server's tokens against the ones lexed from kestrix-expand's
    text: the same kinds, texts and nesting; a joint punct is written
    against the next one, and an alone punct stands apart where written
    together the two would read as one operator."""
    g, w = flatten(got), flatten(want)
    for k in range(min(len(g), len(w))):
        if g[k][:2] != w[k][:2]:
            context = " ".join(x[1] for x in w[max(0, k - 8):k + 1])
            raise Failed(f"{name}: token {k} is {g[k][:2]}, kestrix-expand has {w[k][:2]} "
                         f"after: {context}")
    if len(g) != len(w):
        raise Failed(f"{name}: {len(g)} tokens from the server, {len(w)} from kestrix-expand")
    for k in range(len(g) - 1):
        if g[k][0] != "punct":
            continue
        got_joint, adjacent = g[k][2]["joint"], w[k][2]["joint"]
        after = g[k + 1]
        if after[0] == "punct":
            pair = g[k][1] + after[1]
            if got_joint and not adjacent:
                raise Failed(f"{name}: token {k}: joint {pair!r} printed apart")
            if not got_joint and adjacent and pair in OPERATOR_PAIRS:
                raise Failed(f"{name}: token {k}: alone {pair!r} printed together")
        elif g[k][1] == "'" and after[0] == "ident" and not got_joint:
            raise Failed(f"{name}: token {k}: the quote of a lifetime is not joint")


def check_spans(name, output, inputs, names):
    """Each output token's span is the call site or an input token's.

    Tokens that the derive copies from its input (the bridge hands back the
    compiler's own token trees) carry that input token's span. Tokens it
    creates carry the call site, or an input token's span where the core
    places them at one (the `Error` of `impl std::error::Error for X` at
    `X`, the named arguments of a format string at the string). A bridge
    may build the latter as `Span::call_site().located_at(span)`; in the
    server's "Id" mode a span is a bare number with no hygiene of its own,
    so that reads back as either of the two ids, and both are accepted for
    created tokens. What must not happen: the definition or mixed site, or
    an id the input never had.

    The type's name, its generic parameters and its variants are copied:
    wherever the output uses them they carry the span of an input token
    with the same text, so errors in the generated code point at them."""
    by_id = {}
    for t in walk(inputs):
        by_id[t["span"]] = t
        if t["kind"] == "group":
            by_id[t["close_span"]] = t
    for t in walk(output):
        spans = [t["span"]] + ([t["close_span"]] if t["kind"] == "group" else [])
        for s in spans:
            if s != CALL_SITE and s not in by_id:
                raise Failed(f"{name}: {t.get('text', 'group')!r} has span {s}, "
                             "neither the call site nor an input token's")
        if t["kind"] == "ident" and t["text"] in names:
            source = by_id.get(t["span"])
            if source is None or source.get("text") != t["text"]:
                raise Failed(f"{name}: the name {t['text']!r} lost its input span "
                             f"(has {t['span']})")
    missing = set(names) - {t["text"] for t in walk(output) if t["kind"] == "ident"}
    if missing:
        raise Failed(f"{name}: the output never names {sorted(missing)}")


# --- Running ----------------------------------------------------------------

class Server:
    def __init__(self, program):
        env = dict(os.environ, RUST_ANALYZER_INTERNALS_DO_NOT_USE="1")
        self.proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env=env, text=True)

    def ask(self, request):
        self.proc.stdin.write(json.dumps(request) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise Failed("the server closed its output")
        return json.loads(line)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def expand(server, dylib, workdir, trees):
    reply = server.ask({"ExpandMacro": {
        "lib": dylib,
        "env": [["CARGO_PKG_NAME", "fixture"], ["CARGO_CRATE_NAME", "fixture"]],
        "current_dir": workdir,
        "macro_name": "Error",
        "attributes": None,
        "macro_body": encode(trees),
        "has_global_spans": {"def_site": DEF_SITE, "call_site": CALL_SITE,
                             "mixed_site": MIXED_SITE},
    }})
    result = reply.get("ExpandMacro", {})
    if "Ok" not in result:
        raise Failed(f"the server did not expand: {json.dumps(reply)[:500]}")
    return decode(result["Ok"])


def cli(tool, workdir, item, src):
    path = os.path.join(workdir, item + ".rs")
    with open(path, "w") as f:
        f.write(src)
    return subprocess.run([tool, "--raw", "--stable", "--item", item, path],
                          capture_output=True, text=True)


def input_of(src):
    """The derive input of an item: its tokens, numbered, without the
    derive attribute."""
    trees = lex(src)
    number_spans(trees, iter(range(1, CALL_SITE)))
    return strip_derives(trees)


def check_expansion(server, dylib, tool, workdir, item, names, src):
    body = input_of(src)
    got = expand(server, dylib, workdir, body)
    run = cli(tool, workdir, item, src)
    if run.returncode != 0:
        raise Failed(f"{item}: kestrix-expand failed: {run.stderr}")
    compare_tokens(item, got, lex(run.stdout))
    check_spans(item, got, body, names)
    print(f"rust-analyzer: {item}: {len(flatten(got))} tokens, as kestrix-expand prints them")


def check_misuse(server, dylib, tool, workdir, item, src):
    body = input_of(src)
    got = expand(server, dylib, workdir, body)
    run = cli(tool, workdir, item, src)
    # FILE:LINE:COL: error: MESSAGE, the line, then carets under the range.
    m = re.match(r".*?:(\d+):(\d+): error: (.*)\n.*\n *\| *(\^+)\n", run.stderr)
    if run.returncode != 1 or not m:
        raise Failed(f"{item}: kestrix-expand did not report one error: {run.stderr}")
    line, col, message, carets = int(m.group(1)), int(m.group(2)), m.group(3), len(m.group(4))
    lines = src.split("\n")
    lo = sum(len(x) + 1 for x in lines[:line - 1]) + col - 1
    covered = [t for t in walk(body) if t["kind"] != "group" and lo <= t["lo"] < lo + carets]
    covered_ids = {t["span"] for t in covered}
    covered_ids |= {t["close_span"] for t in walk(body)
                    if t["kind"] == "group" and lo <= t["lo"] and t["hi"] <= lo + carets}
    shape = [(t[0], t[1]) for t in flatten(got)]
    want = [("punct", ":"), ("punct", ":"), ("ident", "core"), ("punct", ":"), ("punct", ":"),
            ("ident", "compile_error"), ("punct", "!"), ("open", "{"),
            ("literal", json.dumps(message)), ("close", "}")]
    if shape != want:
        raise Failed(f"{item}: not one compile_error! with {message!r}: {shape}")
    spans = [t[2]["close_span" if t[0] == "close" else "span"] for t in flatten(got)]
    if not covered or spans[0] != covered[0]["span"]:
        raise Failed(f"{item}: the error does not start at {src[lo:lo + carets]!r}")
    if not set(spans) <= covered_ids:
        raise Failed(f"{item}: the error's spans {sorted(set(spans))} are not all in "
                     f"{src[lo:lo + carets]!r} ({sorted(covered_ids)})")
    print(f"rust-analyzer: {item}: one compile error, {message!r}, "
          f"on line {line}: {src[lo:lo + carets]!r}")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    program, dylib, tool = sys.argv[1:]
    server = Server(program)
    try:
        with tempfile.TemporaryDirectory() as workdir:
            version = server.ask({"ApiVersionCheck": {}})
            print(f"rust-analyzer: server API version {version.get('ApiVersionCheck')}")
            for item, names, src in FIXTURES:
                check_expansion(server, dylib, tool, workdir, item, names, src)
            check_misuse(server, dylib, tool, workdir, *MISUSE)
    except Failed as e:
        print(f"rust-analyzer: FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
