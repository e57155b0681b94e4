#!/usr/bin/env bash
# The proc-macro crate built with a chosen C++ compiler: `CXX` selects it
# and `CXXFLAGS` reaches every compilation of the core. Usage:
#
#   tests/tools/cxx.sh COMPILER [ARG...]
#
# for example `g++`, `clang++`, `clang++ -stdlib=libc++` or `ccache g++`.
# CXX is tests/tools/cxx-log followed by the command: a wrapper, then the
# compiler and its arguments, as a CXX value may be. cxx-log records each
# command line; the flags add -Wall -Wextra -Werror, so the core must also
# compile warning-free with that compiler. The C++ runtime the build script
# links must be the one the compiler uses (libc++ or libstdc++, by the
# compiler's own macros), and the run-pass crate is then built and tested
# against the derive this compiler produced, which loads only when that
# link line was right. The target directory is
# $CARGO_TARGET_DIR/cxx-<command>, kept between runs; only the derive crate
# is rebuilt each time.
#
# Exit status: 0 on success, 1 on failure, 77 when a program of the command
# is missing or the compiler cannot build against its C++ library (for
# `-stdlib=libc++`, Debian's libc++-dev and libc++abi-dev).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
(($# > 0)) || { echo "usage: tests/tools/cxx.sh COMPILER [ARG...]" >&2; exit 1; }
command=("$@")
compiler="$*"
for word in "${command[@]}"; do
  if [[ "$word" != -* ]] && ! command -v "$word" > /dev/null; then
    echo "cxx: $word is not installed"
    exit 77
  fi
done
# The C++ library the compiler builds against, by its own macros.
if ! macros="$("${command[@]}" -std=c++20 -x c++ -E -dM - <<<'#include <version>' 2>&1)"; then
  echo "cxx: $compiler cannot compile against its C++ library (for -stdlib=libc++: apt-get install libc++-dev libc++abi-dev):"
  echo "$macros" | head -3
  exit 77
fi
if grep -q '_LIBCPP_VERSION' <<<"$macros"; then runtime=c++; else runtime=stdc++; fi
target="${CARGO_TARGET_DIR:-$root/target}"
case "$target" in /*) ;; *) target="$root/$target" ;; esac
export CARGO_TARGET_DIR="$target/cxx-$(tr -c 'A-Za-z0-9+=._-' '_' <<<"${command[*]##*/}" | sed 's/_*$//')"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

marker="-DKESTRIX_CXXFLAGS_CHECK=1"
export CXX="$root/tests/tools/cxx-log ${command[*]}"
export CXXFLAGS="-Wall -Wextra -Werror $marker"
export KX_CXX_LOG="$log"
# A wrapper's cache stays with the build, not in $HOME.
export CCACHE_DIR="$CARGO_TARGET_DIR/ccache"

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
real="${command[0]}"
[[ "$(basename "$real")" == ccache ]] && real="${command[1]}"
echo "cxx: $(wc -l <<<"$runs") compiler run(s) covering ${#sources[@]} core sources, by $compiler ($("$real" --version | head -1)), all with CXXFLAGS"
output="$(ls -t "$CARGO_TARGET_DIR"/debug/build/kestrix-impl-*/output | head -1)"
links="$(sed -n 's/^cargo::rustc-link-lib=//p' "$output" | tr '\n' ' ')"
if [[ "$links" != "static=kestrix_core $runtime " ]]; then
  echo "cxx: the build script links '$links'; $compiler uses lib$runtime" >&2
  failed=1
fi
(( failed == 0 )) || exit 1

# The derive built by this compiler, at work.
cargo test --offline --quiet -p kestrix-run-pass
