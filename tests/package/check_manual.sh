#!/usr/bin/env bash
# Checks that the manual page gives the same complaints as the README's table of failures: the
# code spans of the table's "what it says" column under "## When something is wrong", against
# the bold lines of the page's DIAGNOSTICS, word for word and in the same order.
#   check_manual.sh README.md soundpath.1
set -euo pipefail
readme=$1
manual=$2

# The code spans of the table's second column, one a line.
from_readme() {
  awk '/^## / { on = ($0 == "## When something is wrong"); next } on && /^\|/' "$readme" |
    awk -F'|' '{ print $3 }' | { grep -o "\`[^\`]*\`" || true; } | tr -d "\`"
}

# The argument of each .B line of DIAGNOSTICS, its quotes and groff's escapes taken off.
from_manual() {
  awk '/^\.SH/ { on = ($2 == "DIAGNOSTICS"); next } on && /^\.B / { sub(/^\.B /, ""); print }' \
    "$manual" | sed -e 's/^"\(.*\)"$/\1/' -e 's/\\-/-/g' -e 's/\\&//g' -e 's/\\e/\\/g'
}

said=$(from_readme)
paged=$(from_manual)
if [ -z "$said" ]; then
  echo "FAIL: $readme has no table of complaints under \"## When something is wrong\""
  exit 1
fi
if [ -z "$paged" ]; then
  echo "FAIL: $manual has no complaint (.B line) under .SH DIAGNOSTICS"
  exit 1
fi
if [ "$said" != "$paged" ]; then
  echo "FAIL: the complaints differ; '-' is $readme's table, '+' is $manual's DIAGNOSTICS:"
  diff -u --label "$readme" --label "$manual" <(printf '%s\n' "$said") <(printf '%s\n' "$paged") |
    tail -n +3 || true
  exit 1
fi
echo "$manual gives the $(wc -l <<<"$said") complaints of $readme's table:"
echo "$said"
