#!/usr/bin/env bash
# kestrix-expand as `cargo install` makes it: installed from cli/ into a
# temporary root, offline, then put through the CLI's own tests
# (cli/test_cli.sh), the same ones the CMake-built program passes.
#
# Usage: tests/tools/install.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
target="${CARGO_TARGET_DIR:-$root/target}"
case "$target" in /*) ;; *) target="$root/$target" ;; esac
# A target directory of its own, kept between runs (cargo install builds
# the release profile).
export CARGO_TARGET_DIR="$target/install"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cargo install --offline --quiet --path cli --root "$prefix"
bin="$prefix/bin/kestrix-expand"
"$bin" --help | head -1
sh "$root/cli/test_cli.sh" "$bin"
