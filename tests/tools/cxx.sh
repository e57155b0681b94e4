#!/usr/bin/env bash
# The proc-macro crate built with a chosen C++ compiler: `CXX` selects it
# and `CXXFLAGS` reaches every compilation of the core. Usage:
#
#   tests/tools/cxx.sh COMPILER     (g++, clang++, ...)
#
# The build script runs through tests/tools/cxx-log, which records its
# command lines; the flags add -Wall -Wextra -Werror, so the core must also
# compile warning-free with that compiler. The run-pass crate is then
# built and tested against the derive this compiler produced. The target
# directory is $CARGO_TARGET_DIR/cxx-COMPILER, kept between runs; only the
# derive crate is rebuilt each time.
#
# Exit status: 0 on success, 1 on failure, 77 when COMPILER is missing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
compiler="${1:?usage: tests/tools/cxx.sh COMPILER}"
if ! command -v "$compiler" > /dev/null; then
  echo "cxx: $compiler is not installed"
  exit 77
fi
target="${CARGO_TARGET_DIR:-$root/target}"
case "$target" in /*) ;; *) target="$root/$target" ;; esac
export CARGO_TARGET_DIR="$target/cxx-$(basename "$compiler")"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

marker="-DKESTRIX_CXXFLAGS_CHECK=1"
export CXX="$root/tests/tools/cxx-log"
export CXXFLAGS="-Wall -Wextra -Werror $marker"
export KX_CXX_LOG="$log" KX_REAL_CXX="$compiler"

# Always recompile the core, so the log sees every compilation.
cargo clean --offline --quiet -p kestrix-impl
cargo build --offline --quiet -p kestrix-impl

failed=0
sources=()
while IFS= read -r line; do
  [[ -z "$line" || "$line" == \#* ]] && continue
  sources+=("$line")
done < core/sources.txt
for src in "${sources[@]}"; do
  lines="$(grep -F -- "core/src/$src" "$log" || true)"
  if [[ -z "$lines" ]]; then
    echo "cxx: $src was not compiled through CXX" >&2
    failed=1
  elif ! grep -qF -- "$marker" <<<"$lines"; then
    echo "cxx: CXXFLAGS missing when compiling $src: $lines" >&2
    failed=1
  fi
done
echo "cxx: ${#sources[@]} core sources compiled by $compiler ($("$compiler" --version | head -1)) with CXXFLAGS"
(( failed == 0 )) || exit 1

# The derive built by this compiler, at work.
cargo test --offline --quiet -p kestrix-run-pass
