#!/usr/bin/env bash
# The published crates as a registry user gets them: `cargo package` packs
# kestrix-impl and kestrix and verifies each by building it from its
# package, offline; then a small consumer crate, outside the repository,
# depends on `kestrix = "<version>"` with crates.io replaced by a directory
# source that holds only the two unpacked .crate files, and is built and
# run. A file that the build needs but the package lacks fails here.
#
# Usage: tests/tools/package.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
target="${CARGO_TARGET_DIR:-$root/target}"
case "$target" in /*) ;; *) target="$root/$target" ;; esac
export CARGO_TARGET_DIR="$target"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Packs the working tree as it is, committed or not: that is what is tested.
rm -f "$target"/package/kestrix-*.crate
cargo package --offline --allow-dirty --quiet -p kestrix-impl -p kestrix

mkdir "$work/vendor"
for crate in "$target"/package/kestrix-[0-9]*.crate "$target"/package/kestrix-impl-[0-9]*.crate; do
  [[ -f "$crate" ]] || { echo "package: no $crate" >&2; exit 1; }
  tar -xzf "$crate" -C "$work/vendor"
  dir="$work/vendor/$(basename "$crate" .crate)"
  # A directory source checks each package against this checksum.
  sum="$(sha256sum "$crate" | cut -d' ' -f1)"
  printf '{"files":{},"package":"%s"}\n' "$sum" > "$dir/.cargo-checksum.json"
done
version="$(basename "$work"/vendor/kestrix-[0-9]*)"
version="${version#kestrix-}"

consumer="$work/consumer"
mkdir -p "$consumer/src" "$consumer/.cargo"
cat > "$consumer/Cargo.toml" <<TOML
[package]
name = "consumer"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
kestrix = "$version"

[workspace]
TOML
cat > "$consumer/.cargo/config.toml" <<TOML
[source.crates-io]
replace-with = "packaged"

[source.packaged]
directory = "$work/vendor"
TOML
cat > "$consumer/src/main.rs" <<'RS'
#![deny(warnings)]
use std::error::Error as _;
use std::io;

#[derive(Debug, kestrix::Error)]
pub enum LoadError<K: std::fmt::Debug> {
    #[error("no entry for {0:?}")]
    Missing(K),
    #[error("cannot read the store")]
    Io(#[from] io::Error),
    #[error(transparent)]
    Other(Box<dyn std::error::Error + Send + Sync>),
}

fn load(ok: bool) -> Result<u8, LoadError<&'static str>> {
    if ok {
        return Err(LoadError::Missing("alice"));
    }
    Err(io::Error::other("disk gone"))?
}

fn main() {
    let missing = load(true).unwrap_err();
    assert_eq!(missing.to_string(), r#"no entry for "alice""#);
    let io = load(false).unwrap_err();
    assert_eq!(io.to_string(), "cannot read the store");
    assert_eq!(io.source().unwrap().to_string(), "disk gone");
    let other: LoadError<u8> = LoadError::Other("late".into());
    assert_eq!(other.to_string(), "late");
    println!("consumer: ok");
}
RS

# No CARGO_TARGET_DIR of the repository: the consumer builds on its own.
out="$(cd "$consumer" && CARGO_TARGET_DIR="$work/target" cargo run --offline --quiet)"
echo "$out"
[[ "$out" == "consumer: ok" ]]
# And the packages were the ones used, not a path into the repository.
grep -q '^source = "registry+https://github.com/rust-lang/crates.io-index"' "$consumer/Cargo.lock"
if grep -rq "$root" "$work/target/debug/build"/kestrix-impl-*/output; then
  echo "package: the packaged derive's build read files of the repository" >&2
  exit 1
fi
echo "package: kestrix $version and kestrix-impl $version packaged, verified, and used by a consumer"
