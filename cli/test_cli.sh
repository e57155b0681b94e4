#!/bin/sh
# Tests of kestrix-expand as a program: what it prints, where the carets
# go, and its exit status. Usage: cli/test_cli.sh PATH/TO/kestrix-expand
set -u
bin=${1:?usage: test_cli.sh PATH/TO/kestrix-expand}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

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

if [ "$failures" -ne 0 ]; then
  echo "$failures CLI check(s) failed" >&2
  exit 1
fi
echo "kestrix-expand: all CLI checks passed"
