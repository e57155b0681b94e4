#!/bin/sh
# Tests of kestrix-expand as a program: what it prints, where the carets
# go, and its exit status. Usage: cli/test_cli.sh PATH/TO/kestrix-expand
set -u
bin=${1:?usage: test_cli.sh PATH/TO/kestrix-expand}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

# The default form asks $RUSTC (else rustc on PATH) whether it offers
# `provide`. A stand-in that says no keeps the checks below independent of
# the compilers installed; the probe's own checks come later.
printf '#!/bin/sh\nexit 1\n' >"$dir/stable-rustc"
chmod +x "$dir/stable-rustc"
RUSTC="$dir/stable-rustc"
export RUSTC

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run NAME EXPECTED_STATUS ARGS...: runs the tool, keeping stdout and stderr.
run() {
  name=$1 want=$2
  shift 2
  "$bin" "$@" >"$dir/out" 2>"$dir/err"
  got=$?
  [ "$got" -eq "$want" ] || fail "$name: exit status $got, want $want; stderr: $(cat "$dir/err")"
}

has() {  # has NAME FILE TEXT
  grep -qF -- "$3" "$2" || fail "$1: missing '$3' in $(basename "$2"): $(cat "$2")"
}
lacks() {  # lacks NAME FILE TEXT
  if grep -qF -- "$3" "$2"; then fail "$1: unexpected '$3' in $(basename "$2")"; fi
}
same() {  # same NAME FILE EXPECTED-TEXT
  printf '%s\n' "$3" >"$dir/want"
  cmp -s "$2" "$dir/want" || fail "$1: got
$(cat "$2")
want
$3"
}

# A valid file: items at the top level and in an inline module, other
# derives and items left alone, derive attributes not passed on.
cat >"$dir/ok.rs" <<'RS'
use std::io;

/// Reading failed.
#[derive(Debug, kestrix::Error)]
#[error("read failed: {source}")]
pub struct ReadError {
    #[from]
    source: io::Error,
}

const K: S = S { a: 1 };

pub(crate) mod inner {
    #[derive(Error, Debug)]
    pub enum Inner {
        #[error("first")]
        First,
    }
}

#[derive(Clone)]
struct NotAnError;

#[derive(Error, Debug)]
#[error("sized")]
pub struct Sized<const N: usize = { 4 }>([u8; N]);
RS
run valid 0 "$dir/ok.rs"
has valid "$dir/out" "impl std::error::Error for ReadError"
has valid "$dir/out" "impl ::core::convert::From<io::Error> for ReadError"
has valid "$dir/out" "impl ::core::fmt::Display for Inner"
lacks valid "$dir/out" "NotAnError"
has valid "$dir/out" "impl<const N: usize> ::core::fmt::Display for Sized<N>"
[ -s "$dir/err" ] && fail "valid: unexpected stderr: $(cat "$dir/err")"

# The same through standard input.
"$bin" - <"$dir/ok.rs" >"$dir/out2" 2>"$dir/err"
[ $? -eq 0 ] || fail "stdin: nonzero exit"
cmp -s "$dir/out" "$dir/out2" || fail "stdin: output differs from the file's"

# A derive error: rustc-style location, the line, carets under the range.
printf '#[derive(Error)]\nunion U { a: u8 }\n' >"$dir/union.rs"
run union 1 "$dir/union.rs"
same union "$dir/err" "$dir/union.rs:2:1: error: union as errors are not supported
    2 | union U { a: u8 }
      | ^^^^^^^^^^^^^^^^^"

# Columns count characters, and tabs stay tabs under the line.
printf '#[derive(Error)]\n#[error("é")]\nstruct S {\n\t#[from] a: A, #[from] b: B }\n' >"$dir/dup.rs"
run duplicate 1 "$dir/dup.rs"
same duplicate "$dir/err" "$dir/dup.rs:4:16: error: duplicate #[from] attribute
    4 | 	#[from] a: A, #[from] b: B }
      | 	              ^^^^^^^"

# An error at the call site points at the derive attribute.
printf 'mod m {\n    #[derive(Debug, Error)] #[error("x")]\n    enum E\n}\n' >"$dir/eof.rs"
run call-site 1 "$dir/eof.rs"
has call-site "$dir/err" "$dir/eof.rs:2:5: error: unexpected end of input"
has call-site "$dir/err" "      |     ^^^^^^^^^^^^^^^^^^^^^^^"

# One item failing does not hide the others.
cat "$dir/union.rs" "$dir/ok.rs" >"$dir/mixed.rs"
run mixed 1 "$dir/mixed.rs"
has mixed "$dir/out" "impl std::error::Error for ReadError"
has mixed "$dir/err" "union as errors are not supported"

# Lexing errors, bad bytes, unreadable input and usage errors exit with 2.
printf 'struct A {\n  "abc\n' >"$dir/lex.rs"
run lexing 2 "$dir/lex.rs"
same lexing "$dir/err" "$dir/lex.rs:2:3: error: unterminated double quote string
    2 |   \"abc
      |   ^"
printf '#[derive(Error)] struct \377\376 {' >"$dir/bytes.rs"
run bytes 2 "$dir/bytes.rs"
has bytes "$dir/err" "invalid UTF-8"
run missing 2 "$dir/no-such-file.rs"
has missing "$dir/err" "cannot open"
run directory 2 "$dir"
has directory "$dir/err" "cannot read"
run no-arguments 2
has no-arguments "$dir/err" "usage: kestrix-expand FILE"
run two-arguments 2 "$dir/ok.rs" "$dir/ok.rs"
run unknown-option 2 --frobnicate
run help 0 --help
has help "$dir/out" "usage: kestrix-expand FILE"

# Options. An item with a backtrace shows the difference between the
# nightly form (the default) and the stable one.
cat >"$dir/opts.rs" <<'RS'
use std::backtrace::Backtrace;

#[derive(Debug, Error)]
#[error("read failed")]
pub struct ReadError {
    #[from]
    source: std::io::Error,
    backtrace: Backtrace,
}

mod net {
    #[derive(Debug, Error)]
    pub enum Error {
        #[error("timeout")]
        Timeout,
    }
    mod deeper {
        #[derive(Error)]
        union Bad { a: u8 }
    }
}

#[derive(Debug, Error)]
#[error("other")]
pub struct Error;
RS
run help-options 0 --help
for opt in --item --stable --no-provide --nightly --raw --color; do has help-options "$dir/out" "$opt"; done

# --nightly shows the provide method; --stable / --no-provide drop it and
# nothing else; the last of them wins.
run nightly-form 1 "$dir/opts.rs" --raw --nightly
has nightly-form "$dir/out" "fn provide<'_request>"
has nightly-form "$dir/out" "std::backtrace::Backtrace::capture()"
cp "$dir/out" "$dir/nightly"
for opt in --stable --no-provide; do
  run "stable-form $opt" 1 --raw "$opt" "$dir/opts.rs"
  lacks "stable-form $opt" "$dir/out" "provide"
  has "stable-form $opt" "$dir/out" "fn source(&self)"
  has "stable-form $opt" "$dir/out" "std::backtrace::Backtrace::capture()"
done
cp "$dir/out" "$dir/stable"
run last-form-wins 1 --raw --nightly --stable "$dir/opts.rs"
cmp -s "$dir/out" "$dir/stable" || fail "last-form-wins: --nightly --stable is not the stable form"

# The default form: the probe compiles a library that implements
# `Error::provide` with $RUSTC, else rustc on PATH, in a temporary directory
# it removes. The stand-in compilers log their arguments and the probe
# source, and pass or fail.
mkdir "$dir/probe-ok" "$dir/probe-no" "$dir/tmp"
for verdict in ok no; do
  cat >"$dir/probe-$verdict/rustc" <<SH
#!/bin/sh
PATH=/usr/bin:/bin
echo "\$*" >>"$dir/probe.log"
for a in "\$@"; do case "\$a" in *.rs) cat "\$a" >>"$dir/probe.log" ;; esac; done
[ "$verdict" = ok ]
SH
  chmod +x "$dir/probe-$verdict/rustc"
done
# probe NAME WANT ENV...: runs the default form over opts.rs with the
# environment given and checks the form against --stable/--nightly.
probe() {
  name=$1 want=$2
  shift 2
  : >"$dir/probe.log"
  env "$@" TMPDIR="$dir/tmp" "$bin" --raw "$dir/opts.rs" >"$dir/out" 2>"$dir/err"
  cmp -s "$dir/out" "$dir/$want" || fail "$name: the default form is not the $want one"
}
probe probe-path-passes nightly -u RUSTC PATH="$dir/probe-ok:$PATH"
has probe-path-passes "$dir/probe.log" "--crate-type=lib"
has probe-path-passes "$dir/probe.log" "--emit=metadata"
has probe-path-passes "$dir/probe.log" "#![feature(error_generic_member_access)]"
has probe-path-passes "$dir/probe.log" "fn provide<'a>(&'a self, request: &mut Request<'a>)"
[ "$(grep -c -- --crate-type "$dir/probe.log")" -eq 1 ] || fail "probe: not run exactly once"
# The CLI carries its own copy of the build script's probe program (one is
# C++, the other Rust); both must ask the same question.
probe_rs="$(dirname "$0")/../crates/kestrix-impl/probe.rs"
sed -n '/const PROBE: &str = r#"$/,/^"#;$/p' "$probe_rs" | sed '1d;$d' >"$dir/probe-want"
sed '1d' "$dir/probe.log" >"$dir/probe-got"
if [ ! -s "$dir/probe-want" ]; then
  fail "probe: no probe program found in $probe_rs"
elif ! cmp -s "$dir/probe-got" "$dir/probe-want"; then
  fail "probe: the program differs from the build script's: $(diff "$dir/probe-want" "$dir/probe-got")"
fi
[ -z "$(ls -A "$dir/tmp")" ] || fail "probe: left $(ls -A "$dir/tmp") in TMPDIR"
probe probe-path-fails stable -u RUSTC PATH="$dir/probe-no:$PATH"
has probe-path-fails "$dir/probe.log" "--emit=metadata"
probe probe-rustc-env nightly RUSTC="$dir/probe-ok/rustc" PATH="$dir/probe-no:$PATH"
probe probe-rustc-env-fails stable RUSTC="$dir/probe-no/rustc" PATH="$dir/probe-ok:$PATH"
# An empty RUSTC is no RUSTC.
probe probe-empty-rustc nightly RUSTC= PATH="$dir/probe-ok:$PATH"
# A RUSTC with spaces and shell syntax names one program; nothing is run
# through a shell.
probe probe-no-shell stable RUSTC="$dir/probe-ok/rustc; touch $dir/tmp/ran" PATH="$dir/probe-ok:$PATH"
[ -e "$dir/tmp/ran" ] && fail "probe-no-shell: RUSTC went through a shell"
has probe-no-shell "$dir/err" "note: cannot run the compiler"
# No compiler at all: the stable form, and a note.
probe probe-no-compiler stable -u RUSTC PATH="$dir/empty-path"
has probe-no-compiler "$dir/err" "note: cannot run the compiler"
# The explicit forms and items without a backtrace or source run no probe.
for args in "--nightly $dir/opts.rs" "--stable $dir/opts.rs" "--item net::Error $dir/opts.rs"; do
  : >"$dir/probe.log"
  # shellcheck disable=SC2086  # the arguments are split on purpose
  RUSTC="$dir/probe-ok/rustc" "$bin" --raw $args >/dev/null 2>&1
  [ -s "$dir/probe.log" ] && fail "no-probe: $args ran the probe"
done
# The real compilers, when there are: stable says no, nightly says yes.
if command -v rustup >/dev/null 2>&1; then
  for toolchain in stable nightly; do
    real=$(rustup which --toolchain "$toolchain" rustc 2>/dev/null) || continue
    env TMPDIR="$dir/tmp" RUSTC="$real" "$bin" --raw "$dir/opts.rs" >"$dir/out" 2>"$dir/err"
    cmp -s "$dir/out" "$dir/$toolchain" || fail "real-$toolchain: not the $toolchain form"
  done
fi

# --item: by bare name (every item of that name), by module path, and an
# error in an item that was not asked for is not reported.
run item-bare 0 --raw --item ReadError "$dir/opts.rs"
has item-bare "$dir/out" "// expansion for struct ReadError"
lacks item-bare "$dir/out" "enum Error"
[ -s "$dir/err" ] && fail "item-bare: unexpected stderr: $(cat "$dir/err")"
run item-path 0 --raw --item=net::Error "$dir/opts.rs"
has item-path "$dir/out" "// expansion for enum Error"
lacks item-path "$dir/out" "struct Error"
run item-shared-name 0 --raw --item Error "$dir/opts.rs"
has item-shared-name "$dir/out" "// expansion for enum Error"
has item-shared-name "$dir/out" "// expansion for struct Error"
run item-nested-error 1 --item net::deeper::Bad "$dir/opts.rs"
has item-nested-error "$dir/err" "union as errors are not supported"
[ -s "$dir/out" ] && fail "item-nested-error: unexpected stdout"
run item-none 2 --item Missing "$dir/opts.rs"
has item-none "$dir/err" "no struct or enum named \`Missing\` derives Error"
run item-partial-path 2 --item deeper::Missing "$dir/opts.rs"
run item-without-name 2 "$dir/opts.rs" --item

# rustfmt: $RUSTFMT first, else the one on PATH; its output replaces the
# built-in layout; --raw or a failing rustfmt leave the built-in layout.
mkdir "$dir/bin" "$dir/empty"
cat >"$dir/bin/rustfmt" <<'SH'
#!/bin/sh
PATH=/usr/bin:/bin
echo "formatted by fake rustfmt $*"
cat
SH
cat >"$dir/broken-rustfmt" <<'SH'
#!/bin/sh
PATH=/usr/bin:/bin
cat >/dev/null
echo "half written"
exit 1
SH
chmod +x "$dir/bin/rustfmt" "$dir/broken-rustfmt"
env -u RUSTFMT PATH="$dir/bin" "$bin" --item ReadError "$dir/opts.rs" >"$dir/out" 2>"$dir/err"
has rustfmt-on-path "$dir/out" "formatted by fake rustfmt --edition=2021 --emit=stdout"
has rustfmt-on-path "$dir/out" "// expansion for struct ReadError"
RUSTFMT="$dir/bin/rustfmt" PATH="$dir/empty" "$bin" --item ReadError "$dir/opts.rs" >"$dir/out"
has rustfmt-env "$dir/out" "formatted by fake rustfmt"
"$bin" --raw --item ReadError "$dir/opts.rs" >"$dir/raw"
RUSTFMT="$dir/bin/rustfmt" "$bin" --raw --item ReadError "$dir/opts.rs" >"$dir/out"
lacks raw "$dir/out" "formatted by"
cmp -s "$dir/out" "$dir/raw" || fail "raw: output depends on rustfmt"
RUSTFMT="$dir/broken-rustfmt" "$bin" --item ReadError "$dir/opts.rs" >"$dir/out"
cmp -s "$dir/out" "$dir/raw" || fail "broken-rustfmt: not the built-in layout: $(cat "$dir/out")"
env -u RUSTFMT PATH="$dir/empty" "$bin" --item ReadError "$dir/opts.rs" >"$dir/out"
[ $? -eq 0 ] || fail "no-rustfmt: nonzero exit"
cmp -s "$dir/out" "$dir/raw" || fail "no-rustfmt: not the built-in layout"
# The real rustfmt, when there is one, gives rustfmt's layout.
if command -v rustfmt >/dev/null 2>&1 && rustfmt --version >/dev/null 2>&1; then
  env -u RUSTFMT "$bin" --item ReadError "$dir/opts.rs" >"$dir/out"
  has real-rustfmt "$dir/out" "
    fn source(&self)"
  rustfmt --edition=2021 --check "$dir/out" >/dev/null 2>&1 || fail "real-rustfmt: output is not rustfmt-clean"
fi

# Color: never on a pipe by default; --color=always colors the whole
# report (location, "error", gutter, carets); bad values are usage errors.
esc=$(printf '\033')
run color-auto 1 "$dir/union.rs"
lacks color-auto "$dir/err" "$esc"
run color-always 1 --color=always "$dir/union.rs"
has color-always "$dir/err" "${esc}[1;31merror${esc}[0m"
has color-always "$dir/err" "${esc}[1;34m    2 |${esc}[0m union U"
has color-always "$dir/err" "${esc}[1;31m^^^^^^^^^^^^^^^^^${esc}[0m"
run color-never 1 --color never "$dir/union.rs"
lacks color-never "$dir/err" "$esc"
run color-bad 2 --color=sometimes "$dir/union.rs"
if command -v script >/dev/null 2>&1; then
  # On a terminal: colored unless NO_COLOR is set or TERM is dumb.
  TERM=xterm script -qec "\"$bin\" \"$dir/union.rs\"" /dev/null >"$dir/tty" 2>&1
  has color-tty "$dir/tty" "${esc}[1;31merror"
  NO_COLOR=1 TERM=xterm script -qec "\"$bin\" \"$dir/union.rs\"" /dev/null >"$dir/tty" 2>&1
  lacks color-tty-no-color "$dir/tty" "$esc["
  TERM=dumb script -qec "\"$bin\" \"$dir/union.rs\"" /dev/null >"$dir/tty" 2>&1
  lacks color-tty-dumb "$dir/tty" "$esc["
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures CLI check(s) failed" >&2
  exit 1
fi
echo "kestrix-expand: all CLI checks passed"
