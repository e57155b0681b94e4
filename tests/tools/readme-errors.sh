#!/usr/bin/env bash
# The table of compile errors in the kestrix crate's documentation
# (crates/kestrix/README.md) is true: the first example of each row, put
# under #[derive(Error)], makes kestrix-expand report exactly the message of
# that row. Usage: tests/tools/readme-errors.sh PATH/TO/kestrix-expand
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bin="${1:?usage: readme-errors.sh PATH/TO/kestrix-expand}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The rows of the table under "### Compile errors", up to the next heading.
table="$(sed -n '/^### Compile errors$/,/^##/p' "$root/crates/kestrix/README.md" |
  grep '^| ' | grep -v '^| Message |')"
rows=0
failed=0
while IFS= read -r row; do
  # Brackets in a message are escaped (`\[`), or rustdoc would read
  # `#[source]` as a link.
  message="$(cut -d'|' -f2 <<<"$row" | sed 's/^ *//; s/ *$//; s/\\\([][]\)/\1/g')"
  example="$(cut -d'|' -f3 <<<"$row" | sed -n 's/^[^`]*`\([^`]*\)`.*/\1/p')"
  rows=$((rows + 1))
  if [[ -z "$example" ]]; then
    echo "readme-errors: no example for \"$message\"" >&2
    failed=$((failed + 1))
    continue
  fi
  printf '#[derive(Error)]\n%s\n' "$example" >"$work/case.rs"
  status=0
  "$bin" --raw "$work/case.rs" >/dev/null 2>"$work/err" || status=$?
  got="$(head -1 "$work/err" | sed 's/^[^:]*:[0-9]*:[0-9]*: error: //')"
  if [[ "$status" -ne 1 || "$got" != "$message" ]]; then
    echo "readme-errors: $example" >&2
    echo "  want: $message" >&2
    echo "  got:  $got (exit status $status)" >&2
    failed=$((failed + 1))
  fi
done <<<"$table"
if (( rows < 25 )); then
  echo "readme-errors: only $rows rows found; is the table still there?" >&2
  exit 1
fi
echo "readme-errors: $rows rows, $failed wrong"
(( failed == 0 ))
