#!/usr/bin/env python3
"""Random valid error declarations for #[derive(kestrix::Error)].

  tests/gen/gen.py --seed N --count K --out DIR

Writes a Cargo crate to DIR (its own workspace, so the main one never
sees it) with K random declarations in src/lib.rs, compiled under
#![deny(warnings)], and a test in tests/exercise.rs that builds a value
of every struct and every variant, formats it with Display and Debug,
compares the Display text and the whole source chain with what this
generator predicts, and converts through every From implementation.

Declarations stay within the validation rules: at most one #[from],
#[source] and #[backtrace] per field list, #[from] only on the source
field and only beside a backtrace, transparent holders with exactly one
field, no enum whose variants share a from type, a display on every
variant of an enum that has one. Everything else is drawn at random:
structs (named, tuple, unit) and enums; type parameters (named like
formatting items now and then) used in displays, in sources and inside
Vec, Option and Box, with bounds, defaults and where clauses; lifetime
and const parameters; sources of hand-written, io, fmt and earlier
generated types, boxed, as trait objects or in Option, marked #[source]
or #[from] or named `source`, some offering the backtrace; backtrace
fields plain or optional; format strings with field names, raw
identifiers, escapes, every formatting trait, widths (literal or from a
named argument), precision and fill; positional and named arguments with
the `.field` shorthand and expressions on fields; displays and
transparency inherited from the enum; doc comments and other attributes.

Declarations also come out of macro_rules!, as real code writes them.
Fragment-built ones are written inside a macro of their own, which gets
some field types as `$t:ty`, the lifetime as `$l:lifetime`, the format
literal as `$m:literal` or `$m:expr` and tuple indices after a dot as
`$i:literal`. Item-wrapped ones go whole through `with_derive! { $item }`,
whose body adds the derive. Both forms are drawn for every kind of
declaration: the names the derive creates resolve at its call site, and
the names it takes from a field resolve as the field's own identifier.

Built with --nightly, the crate enables error_generic_member_access and
the test also checks that a value with a backtrace field offers one.
"""
import argparse
import pathlib
import random
import re

# --- values the generated code builds, and how Rust formats them ------------


def rust_str(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def debug_str(s):
    out = '"'
    for c in s:
        if c == '"':
            out += '\\"'
        elif c == "\\":
            out += "\\\\"
        elif c == "\n":
            out += "\\n"
        elif c == "'":
            out += "'"
        else:
            out += c
    return out + '"'


class Data:
    """A plain (non-error) field type with a value and its formatting."""

    def __init__(self, ty, expr, value, kind):
        self.ty = ty          # Rust type
        self.expr = expr      # Rust expression building the value
        self.value = value    # Python value
        self.kind = kind      # "int", "uint", "str", "bool", "char", "debug"
        self.dbg = None       # Debug text, when it is not derived from value


def random_data(r):
    k = r.randrange(9)
    if k == 8:
        p = r.choice(["dir/file.txt", "a b", "ü"])
        return Data("std::path::PathBuf", f"std::path::PathBuf::from({rust_str(p)})", p, "path")
    if k == 0:
        v = r.randrange(256)
        return Data("u8", f"{v}u8", v, "uint")
    if k == 1:
        v = r.randrange(-100000, 100000)
        return Data("i32", f"{v}i32", v, "int")
    if k == 2:
        v = r.randrange(1 << 40)
        return Data("u64", f"{v}u64", v, "uint")
    if k == 3:
        s = r.choice(["", "a", "path/to/file", "x y", 'q"t', "b\\s", "ünï", "{}", "{x}"])
        return Data("String", f"String::from({rust_str(s)})", s, "str")
    if k == 4:
        s = r.choice(["static", "name", "", "{0}"])
        return Data("&'static str", rust_str(s), s, "str")
    if k == 5:
        v = r.choice([True, False])
        return Data("bool", "true" if v else "false", v, "bool")
    if k == 6:
        c = r.choice(["c", "Z", "é", "'"])
        return Data("char", "'\\''" if c == "'" else f"'{c}'", c, "char")
    v = [r.randrange(10) for _ in range(r.randrange(3))]
    return Data("Vec<u8>", "vec![" + ", ".join(f"{x}u8" for x in v) + "]", v, "debug")


def debug_of(d):
    if d.dbg is not None:
        return d.dbg
    if d.kind in ("int", "uint", "boxed"):
        return str(d.value)
    if d.kind in ("str", "path"):
        return debug_str(d.value)
    if d.kind == "bool":
        return "true" if d.value else "false"
    if d.kind == "char":
        c = d.value
        return "'\\''" if c == "'" else f"'{c}'"
    return "[" + ", ".join(str(x) for x in d.value) + "]"


def pretty_debug_of(d):
    if d.dbg == "Some(7)":
        return "Some(\n    7,\n)"
    if d.kind == "debug" and d.dbg is None:
        if not d.value:
            return "[]"
        return "[\n" + "".join(f"    {x},\n" for x in d.value) + "]"
    return debug_of(d)


def display_of(d):
    if d.kind in ("int", "uint", "boxed"):
        return str(d.value)
    if d.kind == "bool":
        return "true" if d.value else "false"
    return d.value  # str, char


def pad(s, fill, align, width, default_align):
    n = len(s)
    if width is None or n >= width:
        return s
    extra = width - n
    a = align or default_align
    if a == "<":
        return s + fill * extra
    if a == ">":
        return fill * extra + s
    left = extra // 2
    return fill * left + s + fill * (extra - left)


class Spec:
    """A format spec: the text after `:` and a function formatting a value."""

    def __init__(self, text, trait, fmt, extra=None):
        self.text = text
        self.trait = trait
        self.fmt = fmt
        self.extra = extra  # a named argument a width or precision refers to (`w = 5`)


def random_spec(r, d, arg_name="w"):
    """A spec valid for the data kind, or None for a bare placeholder."""
    if r.random() < 0.45:
        return None
    if d.kind == "path":
        # A path displays only through the bare placeholder's as_display.
        return Spec("?", "Debug", lambda: debug_of(d))
    numeric = d.kind in ("int", "uint")
    choices = ["debug", "width"]
    if numeric:
        choices += ["hex", "HEX", "oct", "bin", "sign", "zero", "althex"]
    if d.kind in ("str",):
        choices += ["prec"]
    c = r.choice(choices)
    if c == "debug":
        if r.random() < 0.5:
            return Spec("?", "Debug", lambda: debug_of(d))
        return Spec("#?", "Debug", lambda: pretty_debug_of(d))
    if c == "width":
        if d.kind == "debug":
            return Spec("?", "Debug", lambda: debug_of(d))
        fill = r.choice(["", "*", "-", "0" if not numeric else "_"])
        align = r.choice(["", "<", ">", "^"])
        if fill and not align:
            align = "<"
        width = r.randrange(1, 12)
        default = ">" if numeric or d.kind == "boxed" else "<"
        extra = None
        if r.random() < 0.3:
            # The width from a named argument.
            text = fill + align + arg_name + "$"
            extra = f"{arg_name} = {width}"
        else:
            text = fill + align + str(width)
        return Spec(text, "Display",
                    lambda: pad(display_of(d), fill or " ", align, width, default), extra)
    v = d.value
    if c == "hex":
        return Spec("x", "LowerHex", lambda: format(v & 0xFFFFFFFF if v < 0 else v, "x"))
    if c == "HEX":
        return Spec("X", "UpperHex", lambda: format(v & 0xFFFFFFFF if v < 0 else v, "X"))
    if c == "oct":
        return Spec("o", "Octal", lambda: format(v & 0xFFFFFFFF if v < 0 else v, "o"))
    if c == "bin":
        return Spec("b", "Binary", lambda: format(v & 0xFFFFFFFF if v < 0 else v, "b"))
    if c == "althex":
        return Spec("#x", "LowerHex", lambda: "0x" + format(v & 0xFFFFFFFF if v < 0 else v, "x"))
    if c == "sign":
        return Spec("+", "Display", lambda: ("+" if v >= 0 else "") + str(v))
    if c == "zero":
        w = r.randrange(1, 10)
        return Spec(f"0{w}", "Display", lambda: ("-" if v < 0 else "") + str(abs(v)).rjust(
            w - (1 if v < 0 else 0), "0"))
    if c == "prec":
        p = r.randrange(0, 4)
        return Spec(f".{p}", "Display", lambda: v[:p])
    raise AssertionError(c)


# --- error values usable as sources ------------------------------------------


class Source:
    """A value of an error type: its type, expression, display and chain."""

    def __init__(self, ty, expr, chain, send=True):
        self.ty = ty
        self.expr = expr
        self.chain = chain  # messages from this error down to the root
        self.send = send    # the type is Send + Sync


def leaf(r):
    msg = r.choice(["leaf", "disk full", "not found", "{braces}", "quote\"d"])
    k = r.randrange(4)
    if k == 0:
        return Source("Leaf", f"Leaf({rust_str(msg)})", [msg])
    if k == 1:
        return Source("std::io::Error",
                      f"std::io::Error::new(std::io::ErrorKind::Other, {rust_str(msg)})", [msg])
    if k == 2:
        return Source("OtherLeaf", f"OtherLeaf({rust_str(msg)})", [msg])
    return Source("std::fmt::Error", "std::fmt::Error", ["an error occurred when formatting an argument"])


def wrap_source(r, s):
    """Optionally wraps a source type in Box or a trait object."""
    k = r.randrange(6)
    if k == 0:
        return Source(f"Box<{s.ty}>", f"Box::new({s.expr})", s.chain, s.send)
    if k == 1 and s.send:
        return Source("Box<dyn std::error::Error + Send + Sync>",
                      f"Box::<dyn std::error::Error + Send + Sync>::from(Box::new({s.expr}))",
                      s.chain)
    if k == 2:
        return Source("Box<dyn std::error::Error + 'static>",
                      f"Box::<dyn std::error::Error>::from(Box::new({s.expr}))", s.chain, False)
    return s


# --- declarations ------------------------------------------------------------

KEYWORDISH = ["r#type", "r#match", "r#fn", "_x", "_0", "r#loop", "msg", "code", "path", "kind", "what",
              "detail", "cause", "inner", "value", "name", "id", "count"]


class Field:
    def __init__(self, name, ty, expr, role=None):
        self.name = name      # identifier, or None for tuple fields
        self.ty = ty
        self.expr = expr      # value expression (for constructors)
        self.role = role      # None, "source", "backtrace"
        self.data = None      # Data for plain fields
        self.source = None    # Source for source fields
        self.option = False   # source wrapped in Option
        self.attrs = []       # helper attributes written on the field
        self.generic = None   # type parameter name when the type is generic
        self.inst = None      # the type the parameter is instantiated with
        self.wrapper = "{}"   # the type around a parameter: "{}", "Vec<{}>", ...
        self.from_key = None  # the type a From implementation converts from
        self.from_source = None  # the Source value a From conversion takes
        self.send = True      # the field's type is Send + Sync


class Holder:
    """A struct or one variant: its fields and what its display is."""

    def __init__(self):
        self.fields = []
        self.named = True
        self.unit = False
        self.display = None     # (attribute text, expected string) or None
        self.transparent = False
        self.inherited = False  # display/transparent comes from the enum
        self.from_field = None


def local_of(f, i):
    return f.name if f.name is not None else f"_{i}"


def placeholder_name(f, i):
    """The text naming a field inside a format string."""
    return f.name if f.name is not None else str(i)


class Fragments:
    """The pieces of one declaration that reach it through fragments of a
    macro_rules! macro: the macro's parameters and the invocation's
    arguments, in order."""

    def __init__(self, r):
        self.r = r
        self.params = []
        self.args = []
        self.lt = None

    def add(self, kind, value, prefix):
        name = f"{prefix}{len(self.params)}"
        self.params.append(f"${name}:{kind}")
        self.args.append(value)
        return "$" + name

    def ty(self, text):
        """A field type, now and then as a `$t:ty` fragment. A type that
        names a macro variable itself stays in the macro's body."""
        if "$" in text or self.r.random() < 0.4:
            return text
        return self.add("ty", text, "t")

    def lifetime(self):
        if self.lt is None:
            self.lt = self.add("lifetime", "'a", "l")
        return self.lt

    def literal(self, text):
        return self.add(self.r.choice(["literal", "expr"]), text, "m")

    def index(self, n):
        return "." + self.add("literal", str(n), "i")

    def wrap(self, name, decl):
        mac = "make_" + name.lower()
        return (f"macro_rules! {mac} {{\n    ({', '.join(self.params)}) => {{\n{decl}\n    }};\n}}\n"
                f"{mac}!({', '.join(self.args)});")


# The spelling of a tuple field's `.N` shorthand until the display knows
# whether N comes through a fragment.
INDEX_MARK = re.compile(r"@IDX(\d+)@")


class Gen:
    def __init__(self, r):
        self.r = r
        self.decls = []     # Rust source of the declarations
        self.checks = []    # Rust test functions
        self.pool = []      # Source values of earlier non-generic types
        self.nightly = False  # emit checks of the provide method too
        self.frag = None      # the Fragments of the declaration being built
        self.counter = 0

    def fresh(self, prefix):
        self.counter += 1
        return f"{prefix}{self.counter}"

    def start_frag(self):
        """Whether the next declaration is built from fragments."""
        self.frag = Fragments(self.r) if self.r.random() < 0.3 else None

    def lifetime(self):
        return self.frag.lifetime() if self.frag is not None else "'a"

    def shorthand(self, f, i):
        """The `.field` shorthand of a field; a tuple index is marked until
        the display decides how to spell it."""
        return "." + f.name if f.name is not None else f"@IDX{i}@"

    def emit(self, name, derive, decl):
        """Adds a declaration (without its derive line): fragment-built,
        item-wrapped or as written."""
        if self.frag is not None:
            self.decls.append(self.frag.wrap(name, derive + decl))
        elif self.r.random() < 0.2:
            self.decls.append("with_derive! {\n" + decl + "\n}")
        else:
            self.decls.append(derive + decl)
        self.frag = None

    def source_value(self, allow_pool=True):
        r = self.r
        if allow_pool and self.pool and r.random() < 0.5:
            s = r.choice(self.pool)
        else:
            s = leaf(r)
        return wrap_source(r, s)

    # A field list with roles; returns the holder.
    def holder(self, named, generics, transparent=False, allow_from=True,
               allow_generic_from=True):
        r = self.r
        h = Holder()
        h.named = named
        if transparent:
            s = self.source_value()
            param = None
            if generics and r.random() < 0.3:
                param = generics.pop(0)
                s = Source("Leaf", "Leaf(\"generic leaf\")", ["generic leaf"])
            f = Field(r.choice(["inner", "source", "e", "r#type"]) if named else None,
                      s.ty, s.expr)
            f.source = s
            f.send = s.send
            f.role = "transparent"
            if param is not None:
                f.generic = param
                f.ty = param
                f.inst = s.ty
            f.from_key = s.ty if param is None else param
            f.from_source = s
            if allow_from and r.random() < 0.4 and (param is None or allow_generic_from):
                f.attrs.append("#[from]")
                h.from_field = f
            h.fields.append(f)
            h.transparent = True
            return h
        n = r.randrange(0, 5)
        names = r.sample(KEYWORDISH, k=min(n, len(KEYWORDISH)))
        for i in range(n):
            d = random_data(r)
            f = Field(names[i] if named else None, d.ty, d.expr)
            f.data = d
            if generics and r.random() < 0.3:
                p = generics.pop(0)
                f.generic = p
                f.wrapper = r.choice(["{}", "{}", "Vec<{}>", "Option<{}>", "Box<{}>"])
                f.ty = f.wrapper.format(p)
            h.fields.append(f)
        # A source field, marked or by name; now and then of a type
        # parameter, instantiated with Leaf.
        if r.random() < 0.6:
            s = self.source_value()
            param = None
            if generics and r.random() < 0.3:
                param = generics.pop(0)
                s = Source("Leaf", "Leaf(\"generic leaf\")", ["generic leaf"])
            how = r.choice(["source", "from", "name"] if named else ["source", "from"])
            if how == "from" and (not allow_from or (param is not None and not allow_generic_from)):
                how = "source"
            opt = r.random() < 0.25
            name = "source" if how == "name" else r.choice(["source", "cause", "err", "r#ref"])
            if named and name in [f.name for f in h.fields]:
                name = "source_err"
            ty = s.ty if param is None else param
            expr = s.expr
            some = True
            if opt:
                some = r.random() < 0.7
                ty = f"Option<{ty}>"
                expr = f"Some({s.expr})" if some else "None"
            f = Field(name if named else None, ty, expr, "source")
            f.source = s if some else None
            f.send = s.send
            f.option = opt
            f.generic = param
            f.inst = s.ty
            f.from_key = s.ty if param is None else param
            if how == "source":
                f.attrs.append("#[source]")
                if r.random() < 0.1:
                    # The source offers the backtrace.
                    f.attrs.append("#[backtrace]")
                    f.role = "source+backtrace"
            elif how == "from":
                f.attrs.append("#[from]")
                if r.random() < 0.1:
                    f.attrs.append("#[backtrace]")
                    f.role = "source+backtrace"
                h.from_field = f
                f.from_source = s
                # #[from] allows only a backtrace beside it.
                h.fields = []
            h.fields.insert(r.randrange(len(h.fields) + 1), f)
            if named and how == "source" and f.name != "source" and r.random() < 0.3 \
                    and "source" not in [x.name for x in h.fields]:
                # Only a source by its name when nothing is marked.
                d = Data("String", "String::from(\"not the source\")", "not the source", "str")
                plain = Field("source", d.ty, d.expr)
                plain.data = d
                h.fields.insert(r.randrange(len(h.fields) + 1), plain)
        # A backtrace field.
        if r.random() < 0.3 and not any(f.role == "source+backtrace" for f in h.fields):
            k = r.randrange(3)
            if k == 0:
                f = Field("backtrace" if named else None, "std::backtrace::Backtrace",
                          "std::backtrace::Backtrace::disabled()", "backtrace")
            elif k == 1:
                f = Field("bt" if named else None, "Backtrace", "Backtrace::disabled()",
                          "backtrace")
                f.attrs.append("#[backtrace]")
            else:
                f = Field("trace" if named else None, "Option<std::backtrace::Backtrace>", "None",
                          "backtrace")
                f.attrs.append("#[backtrace]")
            h.fields.insert(r.randrange(len(h.fields) + 1), f)
        if not h.fields and not named and r.random() < 0.5:
            h.unit = True
        return h

    def display_for(self, h, allow_named_fields=True):
        """A random format string over the holder's fields; returns the
        attribute text and the expected message."""
        r = self.r
        pieces = []
        expected = []
        args = []
        pos_args = []
        lit_parts = []
        used_with_spec = {}
        n_parts = r.randrange(0, 5)
        for _ in range(n_parts):
            choice = r.random()
            text = r.choice(["failed", " ", "at", ": ", "{{", "}}", "x", "—", "%", "\\n", "\\\"", "'"])
            if choice < 0.3:
                lit_parts.append(text)
                expected.append(text.replace("{{", "{").replace("}}", "}")
                                .replace("\\n", "\n").replace("\\\"", '"'))
                continue
            plain = [(i, f) for i, f in enumerate(h.fields) if f.data is not None]
            srcs = [(i, f) for i, f in enumerate(h.fields)
                    if f.role in ("source", "source+backtrace") and not f.option
                    and f.source is not None]
            if plain and (choice < 0.8 or not srcs):
                i, f = r.choice(plain)
                d = f.data
                spec = random_spec(r, d, f"w{len(args)}_")
                if d.kind == "path" and spec is None and used_with_spec.get(i):
                    # The argument is made at the first placeholder of a
                    # field: after `{p:?}`, a bare `{p}` has no as_display.
                    spec = Spec("?", "Debug", lambda d=d: debug_of(d))
                used_with_spec.setdefault(i, spec is not None)
                if spec is not None and spec.extra is not None:
                    args.append(spec.extra)
                spec_text = "" if spec is None else ":" + spec.text
                if d.kind == "debug" and spec is None:
                    spec = Spec("?", "Debug", lambda d=d: debug_of(d))
                    spec_text = ":?"
                value = display_of(d) if spec is None else spec.fmt()
                how = r.randrange(4)
                if f.generic is not None or (d.kind == "path" and spec is None):
                    how = 2  # bounds and as_display come from placeholders only
                if how == 0 and d.kind == "str" and spec is None and r.random() < 0.3:
                    # An expression on the field: its length in bytes.
                    lit_parts.append("{}")
                    pos_args.append(self.shorthand(f, i) + ".len()")
                    value = str(len(d.value.encode()))
                elif how == 0 or not allow_named_fields:
                    # Positional argument with the shorthand.
                    lit_parts.append("{" + spec_text + "}")
                    pos_args.append(self.shorthand(f, i))
                elif how == 1:
                    arg = r.choice(["a", "b_", "val", "arg"]) + str(len(args))
                    lit_parts.append("{" + arg + spec_text + "}")
                    args.append(f"{arg} = {self.shorthand(f, i)}")
                else:
                    lit_parts.append("{" + placeholder_name(f, i) + spec_text + "}")
                expected.append(value)
            elif srcs:
                i, f = r.choice(srcs)
                how = r.randrange(2) if f.generic is None else 1
                if how == 0 or not allow_named_fields:
                    lit_parts.append("{}")
                    pos_args.append(self.shorthand(f, i))
                else:
                    lit_parts.append("{" + placeholder_name(f, i) + "}")
                expected.append(f.source.chain[0])
        # Positional arguments must all be used: they are, one per `{}`.
        lit = "".join(lit_parts)
        msg = "".join(expected)
        literal = rust_str_raw(lit, r)
        frag_literal = self.frag is not None and r.random() < 0.6
        frag_index = self.frag is not None and r.random() < 0.5
        if frag_literal:
            literal = self.frag.literal(literal)
        attr_args = [literal] + pos_args + args
        if r.random() < 0.15:
            attr_args.append("")  # trailing comma
        text = "#[error(" + ", ".join(attr_args) + ")]"
        text = INDEX_MARK.sub(
            lambda m: self.frag.index(int(m.group(1))) if frag_index else "." + m.group(1), text)
        return text, msg

    def field_text(self, f, in_struct):
        r = self.r
        parts = []
        if r.random() < 0.2:
            parts.append("/// A field.\n")
        parts.extend(a + " " for a in f.attrs)
        if in_struct:
            parts.append("pub ")
        if f.name is not None:
            parts.append(f.name + ": ")
        parts.append(self.frag.ty(f.ty) if self.frag is not None else f.ty)
        return "".join(parts)

    def fields_text(self, h, in_struct):
        if h.unit:
            return ""
        if h.named:
            return " { " + ", ".join(self.field_text(f, in_struct) for f in h.fields) + " }"
        return "(" + ", ".join(self.field_text(f, in_struct) for f in h.fields) + ")"

    def ctor(self, path, h):
        if h.unit:
            return path
        def expr(f):
            return f.expr
        if h.named:
            return path + " { " + ", ".join(f"{f.name}: {expr(f)}" for f in h.fields) + " }"
        return path + "(" + ", ".join(expr(f) for f in h.fields) + ")"

    def chain_of(self, h, msg):
        if h.transparent:
            f = h.fields[0]
            return f.source.chain
        for f in h.fields:
            if f.role in ("source", "source+backtrace"):
                if f.source is None:
                    return [msg]
                return [msg] + f.source.chain
        return [msg]

    def generics(self):
        r = self.r
        if r.random() < 0.6:
            return [], ""
        n = r.randrange(1, 4)
        # Names the emitted code must not confuse with its own paths.
        params = r.sample(["T", "U", "E", "Display", "Result", "Formatter", "Error", "Debug"], n)
        return params, ""

    def finish_generics(self, params, holders, can_add):
        """Drops unused type parameters, adds now and then a lifetime or a
        const parameter with a field using it, and writes bounds, defaults
        and a where clause. Returns (generics text, type arguments text,
        where clause text)."""
        r = self.r
        params = [p for p in params if any(f.generic == p for h in holders for f in h.fields)]
        inst = {}
        for h in holders:
            for f in h.fields:
                if f.generic is not None:
                    inst[f.generic] = f.inst
        lifetime = None
        const = None
        open_holders = [h for h in holders if can_add(h)]
        if open_holders and r.random() < 0.25:
            lifetime = self.lifetime()
            h = r.choice(open_holders)
            if r.random() < 0.5:
                d = Data(f"&{lifetime} str", rust_str("borrowed"), "borrowed", "str")
            else:
                d = Data(f"std::borrow::Cow<{lifetime}, str>",
                         "std::borrow::Cow::Borrowed(\"cow\")", "cow", "str")
            f = Field(self.unused_name(h, "text"), d.ty, d.expr)
            f.data = d
            h.fields.append(f)
        if open_holders and r.random() < 0.15:
            const = "N"
            h = r.choice(open_holders)
            d = Data("[u8; N]", "[1u8; 3]", [1, 1, 1], "debug")
            f = Field(self.unused_name(h, "bytes"), d.ty, d.expr)
            f.data = d
            h.fields.append(f)
        parts = []
        if lifetime:
            parts.append(lifetime)
        preds = []
        for k, p in enumerate(params):
            text = p
            bound = r.choice([None, None, "std::fmt::Debug", "'static", "Send + Sync", "Sized"])
            if bound and r.random() < 0.5:
                preds.append(f"{p}: {bound}")
            elif bound:
                text += ": " + bound
            if k == len(params) - 1 and not const and r.random() < 0.2:
                text += " = " + inst[p]
            parts.append(text)
        if const:
            parts.append("const N: usize")
        if lifetime and r.random() < 0.3:
            preds.append(f"{lifetime}: {lifetime}")
        gen_text = "<" + ", ".join(parts) + ">" if parts else ""
        args = [inst[p] for p in params] + (["3"] if const else [])
        args_text = "<" + ", ".join(args) + ">" if args else ""
        where = " where " + ", ".join(preds) + (", " if r.random() < 0.3 else "") if preds else ""
        return gen_text, args_text, where

    def unused_name(self, h, base):
        if not h.named:
            return None
        names = {f.name for f in h.fields}
        k = 0
        while f"{base}{k}" in names:
            k += 1
        return f"{base}{k}"

    def emit_check(self, name, value, ty, msg, chain, from_src=None, backtrace=False):
        fn = self.fresh("check_")
        lines = [f"#[test]\nfn {fn}() {{",
                 f"    let v: {ty} = {value};",
                 f"    assert_eq!(v.to_string(), {rust_str(msg)}, \"display of {name}\");",
                 f"    assert_eq!(chain(&v), [{', '.join(rust_str(c) for c in chain)}] as [&str; {len(chain)}], \"chain of {name}\");",
                 "    let _ = format!(\"{v:?}\");",
                 "    let _: &dyn std::error::Error = &v;"]
        if self.nightly and backtrace:
            lines.append(f"    assert!(std::error::request_ref::<Backtrace>(&v).is_some(), "
                         f"\"backtrace of {name}\");")
        if from_src is not None:
            src, fmsg, fchain = from_src
            lines += [f"    let w: {ty} = <{ty}>::from({src.expr});",
                      f"    assert_eq!(w.to_string(), {rust_str(fmsg)}, \"display of {name} from its source\");",
                      f"    assert_eq!(chain(&w), [{', '.join(rust_str(c) for c in fchain)}] as [&str; {len(fchain)}], \"chain of {name} from its source\");"]
        lines.append("}")
        self.checks.append("\n".join(lines))

    def instantiate(self, h):
        """Generic data fields hold a u32, possibly in a Vec, Option or Box."""
        for f in h.fields:
            if f.generic is not None and f.data is not None:
                f.inst = "u32"
                if f.wrapper == "Vec<{}>":
                    f.data = Data("Vec<u32>", "vec![7u32]", [7], "debug")
                elif f.wrapper == "Option<{}>":
                    f.data = Data("Option<u32>", "Some(7u32)", None, "debug")
                    f.data.dbg = "Some(7)"
                elif f.wrapper == "Box<{}>":
                    # Box forwards Display and Debug, not the numeric traits.
                    f.data = Data("Box<u32>", "Box::new(7u32)", 7, "boxed")
                else:
                    f.data = Data("u32", "7u32", 7, "uint")
                f.expr = f.data.expr

    def decl_struct(self):
        r = self.r
        name = self.fresh("S")
        self.start_frag()
        params, gen_text = self.generics()
        free = list(params)
        named = r.random() < 0.6
        transparent = r.random() < 0.15
        h = self.holder(named, free, transparent)
        self.instantiate(h)
        gen_text, args_text, where = self.finish_generics(
            params, [h], lambda h: not h.transparent and h.from_field is None and not h.unit)
        if transparent:
            attr, msg = "#[error(transparent)]", h.fields[0].source.chain[0]
        else:
            attr, msg = self.display_for(h)
        body = self.fields_text(h, True)
        if named and not h.unit:
            decl = f"{gen_text}{where}{body}"
        else:
            decl = f"{gen_text}{body}{where};"
        doc = "/// A generated error.\n" if r.random() < 0.3 else ""
        extra = r.choice(["", "", "#[allow(dead_code)]\n", "#[cfg_attr(all(), allow(unused))]\n",
                          "#[doc(hidden)]\n"])
        vis = "pub "
        self.emit(name, "#[derive(Debug, Error)]\n",
                  f"{doc}{extra}{attr}\n{vis}struct {name}{decl}")
        ty = name + args_text
        value = self.ctor(name, h)
        chain = self.chain_of(h, msg)
        from_src = None
        if h.from_field is not None:
            from_src = self.from_case(h, attr, msg)
        self.emit_check(name, value, ty, msg, chain, from_src, self.offers_backtrace(h))
        if not gen_text and "non_exhaustive" not in extra:
            self.pool.append(Source(name, value, chain, all(f.send for f in h.fields)))

    def from_case(self, h, attr, msg):
        """The expected display and chain of a value built by From."""
        f = h.from_field
        s = f.from_source
        if h.transparent:
            return s, s.chain[0], s.chain
        # Display of a From-built value: the same as the constructed one,
        # since the only other field is a backtrace (never displayed).
        return s, msg, [msg] + s.chain

    def decl_enum(self):
        r = self.r
        name = self.fresh("E")
        self.start_frag()
        params, _ = self.generics()
        free = list(params)
        n = r.randrange(0, 6)
        enum_attr = None
        mode = r.random()
        if mode < 0.15:
            enum_attr = "transparent"
        elif mode < 0.3:
            enum_attr = "display"
        variants = []
        from_types = set()
        for k in range(n):
            vname = r.choice(["Io", "Parse", "Other", "Missing", "Bad", "r#Type", "V"]) + str(k)
            shape = r.randrange(3)
            named = shape == 0
            if enum_attr == "transparent":
                transparent = True
            else:
                transparent = r.random() < 0.15 and enum_attr != "display"
            h = self.holder(named, free, transparent, allow_generic_from=False)
            if shape == 2 and not h.fields and not transparent:
                h.unit = True
            # Variants of one enum may not share a From source type.
            if h.from_field is not None:
                if h.from_field.from_key in from_types:
                    h.from_field.attrs.remove("#[from]")
                    if h.transparent:
                        pass
                    else:
                        h.from_field.attrs.append("#[source]")
                    h.from_field = None
                else:
                    from_types.add(h.from_field.from_key)
            variants.append((vname, h))
        for _, h in variants:
            self.instantiate(h)
        gen_text, args_text, where = self.finish_generics(
            params, [h for _, h in variants],
            lambda h: not h.transparent and h.from_field is None and not h.unit)
        enum_line = ""
        enum_msg = None
        if enum_attr == "transparent":
            enum_line = "#[error(transparent)]\n"
        elif enum_attr == "display":
            text = r.choice(["enum failed", "bad {{x}}", "e"])
            shown = ("int", "uint", "str", "bool", "char")
            if variants and all(not h.named and h.fields and h.fields[0].data is not None
                                and h.fields[0].data.kind in shown for _, h in variants) \
                    and r.random() < 0.6:
                # Expanded against each variant's own fields.
                text = "e {0}!"
            enum_line = f"#[error({rust_str_raw(text, r)})]\n"
            enum_msg = text.replace("{{", "{").replace("}}", "}")
        body = []
        ty = name + args_text
        cases = []
        discriminants = (variants and all(h.unit for _, h in variants) and r.random() < 0.5)
        for vname, h in variants:
            attrs = ""
            if h.transparent:
                if enum_attr != "transparent":
                    attrs = "#[error(transparent)] "
                msg = h.fields[0].source.chain[0]
            elif enum_attr == "display" and r.random() < 0.5:
                msg = enum_msg
                if "{0}" in msg:
                    msg = msg.replace("{0}", display_of(h.fields[0].data))
            else:
                attr, msg = self.display_for(h)
                attrs = attr + " "
            doc = "/// A variant.\n    " if r.random() < 0.2 else ""
            disc = f" = {len(body) * 3 + 1}" if discriminants else ""
            body.append(f"    {doc}{attrs}{vname}{self.fields_text(h, False)}{disc}")
            value = self.ctor(f"{name}::{vname}", h)
            chain = self.chain_of(h, msg)
            from_src = self.from_case(h, None, msg) if h.from_field is not None else None
            cases.append((f"{name}::{vname}", value, msg, chain, from_src,
                          self.offers_backtrace(h)))
        vis = "pub "
        self.emit(name, "#[derive(Debug, Error)]\n",
                  f"{enum_line}{vis}enum {name}{gen_text}{where} {{\n" +
                  ",\n".join(body) + (",\n" if body and r.random() < 0.5 else "\n") + "}")
        for cname, value, msg, chain, from_src, bt in cases:
            self.emit_check(cname, value, ty, msg, chain, from_src, bt)
        if not gen_text and cases:
            cname, value, msg, chain, _, _ = cases[0]
            self.pool.append(Source(name, value, chain, all(f.send for _, v in variants for f in v.fields)))

    def offers_backtrace(self, h):
        """Whether the value surely offers a backtrace: a plain Backtrace
        field (an Option one may be None, a source may offer none)."""
        return any(f.role == "backtrace" and not f.ty.startswith("Option") for f in h.fields)

    def run(self, count):
        for _ in range(count):
            if self.r.random() < 0.5:
                self.decl_struct()
            else:
                self.decl_enum()


def rust_str_raw(s, r):
    """A string literal whose text is exactly `s` (already escaped), or a raw
    literal now and then when `s` needs no escapes."""
    if "\\" not in s and '"' not in s and r.random() < 0.2:
        return 'r"' + s + '"'
    return '"' + s + '"'


LIB_HEAD = """//! Generated error declarations. Do not edit: tests/gen/gen.py writes this.
#![deny(warnings)]
// Lints about the declarations themselves, not about what the derive
// writes: public fields named `_x` and variants of very different sizes
// are the point of some declarations.
#![allow(clippy::pub_underscore_fields, clippy::large_enum_variant)]

use std::backtrace::Backtrace;

use kestrix::Error;

/// A hand-written error without a source.
#[derive(Debug)]
pub struct Leaf(pub &'static str);

impl std::fmt::Display for Leaf {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        f.write_str(self.0)
    }
}

impl std::error::Error for Leaf {}

/// A second leaf type, so From conversions have several distinct sources.
#[derive(Debug, Error)]
#[error("{0}")]
pub struct OtherLeaf(pub &'static str);

/// A user's macro that applies the derive to a whole item (unused in a
/// batch that draws no item-wrapped declaration).
#[allow(unused_macros)]
macro_rules! with_derive {
    ($item:item) => {
        #[derive(Debug, Error)]
        $item
    };
}

/// Keeps `Backtrace` used even when no declaration names it.
pub fn capture() -> Backtrace {
    Backtrace::capture()
}
"""

TEST_HEAD = """//! Generated checks. Do not edit: tests/gen/gen.py writes this.
#![deny(warnings)]
#![allow(unused_imports, clippy::all)]

use std::backtrace::Backtrace;
use std::error::Error as _;

use kestrix_gen::*;

/// The messages of an error and of every source below it.
fn chain(err: &dyn std::error::Error) -> Vec<String> {
    let mut messages = vec![err.to_string()];
    let mut next = err.source();
    while let Some(e) = next {
        messages.push(e.to_string());
        next = e.source();
    }
    messages
}
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("--count", type=int, default=100)
    ap.add_argument("--out", required=True)
    ap.add_argument("--kestrix", required=True, help="path of the kestrix runtime crate")
    ap.add_argument("--nightly", action="store_true",
                    help="enable error_generic_member_access and check provide")
    a = ap.parse_args()
    g = Gen(random.Random(a.seed))
    g.nightly = a.nightly
    g.run(a.count)
    out = pathlib.Path(a.out)
    (out / "src").mkdir(parents=True, exist_ok=True)
    (out / "tests").mkdir(parents=True, exist_ok=True)
    (out / "Cargo.toml").write_text(f"""[package]
name = "kestrix-gen"
version = "0.0.0"
edition = "2021"
publish = false

[lib]
name = "kestrix_gen"
path = "src/lib.rs"

[dependencies]
kestrix = {{ path = "{a.kestrix}" }}

[workspace]
""")
    feature = "#![feature(error_generic_member_access)]\n" if a.nightly else ""
    (out / "src/lib.rs").write_text(feature + LIB_HEAD + "\n" + "\n\n".join(g.decls) + "\n")
    (out / "tests/exercise.rs").write_text(
        feature + TEST_HEAD + "\n" + "\n\n".join(g.checks) + "\n")


if __name__ == "__main__":
    main()
