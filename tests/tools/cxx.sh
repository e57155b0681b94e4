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

# Every compiler run of the build got CXXFLAGS, and every core source was
# compiled: named on a command line itself, or included by a translation
# unit that was (the build script may combine sources into a few units).
failed=0
runs="$(grep -e ' -c ' "$log" || true)"
if [[ -z "$runs" ]]; then
  echo "cxx: the build script did not compile through CXX" >&2
  exit 1
fi
while IFS= read -r run; do
  if ! grep -qF -- "$marker" <<<"$run"; then
    echo "cxx: CXXFLAGS missing from: $run" >&2
    failed=1
  fi
done <<<"$runs"
units=()
for unit in $(sed -n 's/.* -c \([^ ]*\).*/\1/p' <<<"$runs"); do
  [[ -f "$unit" ]] && units+=("$unit")
done
sources=()
while IFS= read -r line; do
  [[ -z "$line" || "$line" == \#* ]] && continue
  sources+=("$line")
done < crates/kestrix-impl/core/sources.txt
for src in "${sources[@]}"; do
  if ! grep -qF -- "core/src/$src" <<<"$runs" &&
    ! { (( ${#units[@]} > 0 )) && grep -qF -- "core/src/$src\"" "${units[@]}"; }; then
    echo "cxx: $src was not compiled through CXX" >&2
    failed=1
  fi
done
echo "cxx: $(wc -l <<<"$runs") compiler run(s) covering ${#sources[@]} core sources, by $compiler ($("$compiler" --version | head -1)), all with CXXFLAGS"
(( failed == 0 )) || exit 1

# The derive built by this compiler, at work.
cargo test --offline --quiet -p kestrix-run-pass
