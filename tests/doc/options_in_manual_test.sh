#!/usr/bin/env bash
# Every option that a program's --help names is in its manual page: runs each program given
# and looks for the option, as a word of its own, in the page's text with roff's escapes read.
# Usage: options_in_manual_test.sh SOURCE_DIRECTORY PROGRAM...
set -uo pipefail
source=$1
shift
option='(?<![\w-])--?[A-Za-z][\w-]*(?:=[\w-]+)?'
failed=0
for program in "$@"; do
  name=$(basename "$program")
  page=$source/man/$name.1
  [ -f "$page" ] || { echo "$name: no manual page $page"; failed=1; continue; }
  help=$("$program" --help) || { echo "$name --help failed"; failed=1; continue; }
  options=$(grep -oP "$option" <<<"$help" | sort -u)
  [ -n "$options" ] || { echo "$name --help names no option"; failed=1; continue; }
  # \- is a minus, \fB and the like change the font, \& is nothing.
  text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\f(..//g' -e 's/\\&//g' "$page")
  while IFS= read -r wanted; do
    if ! grep -qP -- "(?<![\w-])\Q$wanted\E(?![\w-])" <<<"$text"; then
      echo "$name: $wanted is in --help but not in $page"
      failed=1
    fi
  done <<<"$options"
done
exit "$failed"
