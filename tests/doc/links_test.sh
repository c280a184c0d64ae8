#!/usr/bin/env bash
# Every relative link of the Markdown documents leads to a file that is there and, where it
# names a section, to a heading of that file (as GitHub makes a heading's anchor).
# Usage: links_test.sh SOURCE_DIRECTORY
set -uo pipefail
cd "$1" || exit 1
# The anchors of a Markdown file's headings: lower case, punctuation dropped, blanks to -.
anchors() {
  sed -n 's/^#\{1,6\} \(.*\)$/\1/p' "$1" | tr '[:upper:]' '[:lower:]' |
    sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'
}
failed=0 count=0
while IFS= read -r document; do
  directory=$(dirname "$document")
  while IFS= read -r link; do
    target=${link%%#*}
    anchor=
    [[ $link == *"#"* ]] && anchor=${link#*#}
    case "$target" in http:* | https:* | mailto:*) continue ;; esac
    count=$((count + 1))
    file=$document
    [ -n "$target" ] && file=$directory/$target
    if [ ! -e "$file" ]; then
      echo "$document: ($link) leads to no file"
      failed=1
    elif [ -n "$anchor" ] && ! anchors "$file" | grep -qxF -- "$anchor"; then
      echo "$document: ($link) names no heading of $file"
      failed=1
    fi
  done < <(grep -oP '\]\(\K[^)\s]+(?=\))' "$document")
done < <(git ls-files -- '*.md')
[ "$count" -gt 0 ] || { echo "no relative link found in the Markdown documents"; exit 1; }
exit "$failed"
