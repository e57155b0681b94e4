#!/usr/bin/env bash
# rust-analyzer runs the derive: asks the proc-macro server that ships with
# the stable toolchain (libexec/rust-analyzer-proc-macro-srv under the
# sysroot), over its JSON-lines protocol, to list the macros of the built
# kestrix-impl library ("Error", a derive), then to expand a struct, a
# generic enum and a misuse, and compares its answers with kestrix-expand
# (rust-analyzer-expand.py).
#
# Usage: tests/tools/rust-analyzer.sh [PATH/TO/kestrix-expand]
# (default build/kestrix-expand).
# Exit status: 0 on success, 1 on failure, 77 when the toolchain has no
# proc-macro server or there is no python3 (the caller reports the step as
# skipped).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
expand="${1:-$root/build/kestrix-expand}"
# The server loads only libraries built by its own toolchain, and the
# expansions are compared with the stable form: both come from stable.
toolchain=()
if command -v rustup > /dev/null && rustup which --toolchain stable rustc > /dev/null 2>&1; then
  toolchain=(+stable)
fi
server="$(rustc "${toolchain[@]}" --print sysroot)/libexec/rust-analyzer-proc-macro-srv"
if [[ ! -x "$server" ]]; then
  echo "rust-analyzer: SKIPPED: the toolchain has no proc-macro server ($server is missing)"
  exit 77
fi
if ! command -v python3 > /dev/null; then
  echo "rust-analyzer: SKIPPED: python3 is not installed (it drives the expansion test)"
  exit 77
fi
if [[ ! -x "$expand" ]]; then
  echo "rust-analyzer: $expand is missing; build kestrix-expand first" >&2
  exit 1
fi

# The proc-macro library as cargo reports it; the server must have been
# shipped with the compiler that built it (same sysroot).
dylib="$(cargo "${toolchain[@]}" build --offline --quiet -p kestrix-impl --message-format=json |
  grep '"name":"kestrix_impl"' | grep -o '"filenames":\["[^"]*"' | sed -e 's/.*\["//' -e 's/"$//' | tail -1)"
if [[ -z "$dylib" || ! -f "$dylib" ]]; then
  echo "rust-analyzer: cargo did not report the kestrix-impl library" >&2
  exit 1
fi

# One request per line, one response per line, in order.
replies="$(printf '{"ApiVersionCheck":{}}\n{"ListMacros":{"dylib_path":"%s"}}\n' "$dylib" |
  RUST_ANALYZER_INTERNALS_DO_NOT_USE=1 timeout 60 "$server")"
echo "$replies"
version="$(sed -n 1p <<<"$replies")"
listing="$(sed -n 2p <<<"$replies")"
if ! grep -Eq '^\{"ApiVersionCheck":[0-9]+\}$' <<<"$version"; then
  echo "rust-analyzer: no version answer from the server" >&2
  exit 1
fi
# Exactly one macro, the derive "Error".
if [[ "$listing" != '{"ListMacros":{"Ok":[["Error","CustomDerive"]]}}' ]]; then
  echo "rust-analyzer: the server does not list Error as the one derive" >&2
  exit 1
fi
echo "rust-analyzer: the proc-macro server lists the derive Error"

python3 "$root/tests/tools/rust-analyzer-expand.py" "$server" "$dylib" "$expand"
