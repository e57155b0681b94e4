#!/usr/bin/env bash
# The kestrix crate's documentation, which is crates/kestrix/README.md:
#   - rustdoc builds it with warnings denied, so a broken intra-doc link (or
#     a `[name]` that rustdoc takes for one) fails;
#   - every link from one of its generated pages to a place on a page
#     (`#id`, `index.html#id`) lands on an element with that id;
#   - the Markdown links to headings, in it and in the repository README,
#     name headings that exist (GitHub's heading ids);
#   - its doctests pass.
# Usage: tests/tools/docs.sh (CARGO_TARGET_DIR as for cargo, default target/).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
export CARGO_TARGET_DIR="${CARGO_TARGET_DIR:-$root/target}"
failed=0

RUSTDOCFLAGS="${RUSTDOCFLAGS:-} -D warnings" cargo doc --offline -p kestrix --no-deps

doc="$CARGO_TARGET_DIR/doc/kestrix"
links=0
for page in "$doc"/*.html; do
  while IFS= read -r link; do
    # `href="#"` is a page's own toggle, no place on it.
    [[ -n "$link" && "$link" != "#" ]] || continue
    links=$((links + 1))
    file="${link%%#*}"
    id="${link#*#}"
    if ! grep -qF "id=\"$id\"" "$doc/${file:-${page##*/}}"; then
      echo "docs: ${page##*/} links to $link, which is not there" >&2
      failed=1
    fi
  done < <(grep -o 'href="[A-Za-z0-9_.-]*#[^"]*"' "$page" | sed 's/^href="//; s/"$//')
done
echo "docs: $links links within the rustdoc pages checked"

# The ids GitHub gives the headings of a Markdown file (outside code
# blocks): lower case, punctuation other than `-` and `_` dropped, spaces
# turned into dashes.
heading_ids() {
  awk '/^```/ { code = !code; next } !code && /^#+ / { sub(/^#+ /, ""); print }' "$1" |
    tr 'A-Z' 'a-z' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}

for md in README.md crates/kestrix/README.md; do
  dir="$(dirname "$md")"
  while IFS= read -r link; do
    [[ -n "$link" ]] || continue
    file="${link%%#*}"
    id="${link#*#}"
    target="$md"
    [[ -n "$file" ]] && target="$dir/$file"
    if [[ ! -f "$target" ]] || ! heading_ids "$target" | grep -qxF -- "$id"; then
      echo "docs: $md links to $link, which is no heading" >&2
      failed=1
    fi
  done < <(grep -o '](\([A-Za-z0-9_./-]*\.md\)\{0,1\}#[^)]*)' "$md" | sed 's/^](//; s/)$//')
done

cargo test --offline --doc -p kestrix
(( failed == 0 ))
