#!/usr/bin/env bash
# rust-analyzer can load the derive: asks the proc-macro server that ships
# with the toolchain (libexec/rust-analyzer-proc-macro-srv under the
# sysroot) to list the macros of the built kestrix-impl library, over its
# JSON-lines protocol, and checks that "Error" is listed as a derive.
#
# Exit status: 0 on success, 1 on failure, 77 when the toolchain has no
# proc-macro server (the caller reports the step as skipped).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
server="$(rustc --print sysroot)/libexec/rust-analyzer-proc-macro-srv"
if [[ ! -x "$server" ]]; then
  echo "rust-analyzer: $server is missing"
  exit 77
fi

# The proc-macro library as cargo reports it; the server must have been
# shipped with the compiler that built it (same sysroot).
dylib="$(cargo build --offline --quiet -p kestrix-impl --message-format=json |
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
