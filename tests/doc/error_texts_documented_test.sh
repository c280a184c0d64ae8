#!/usr/bin/env bash
# Every "ERROR: ..." text the converter can print has a row in doc/troubleshooting.md. A text
# built from pieces is looked for as its literal pieces in order, whatever stands between
# them (a file's name, a count), as the guide writes those as N, PATH and so on.
# Usage: error_texts_documented_test.sh SOURCE_DIRECTORY
set -uo pipefail
cd "$1" || exit 1
guide=doc/troubleshooting.md
[ -f "$guide" ] || { echo "no $guide"; exit 1; }

literal='"(?:[^"\\]|\\.)*"'
# A piece that is no literal: a name, a member or a call (one level of nesting inside).
other='[A-Za-z_][\w:.>-]*(?:\((?:[^()]|\([^()]*\))*\))?'
# The literal that starts the text, perhaps inside std::string(...), and what + joins on.
expression='"ERROR: (?:[^"\\]|\\.)*"\)?(?:\s*\+\s*(?:'"$literal|$other"')\)?)*'

# The pattern of one text: its literals as they read (side by side ones join), .+? between.
pattern_of() {
  grep -oP "$literal|$other" <<<"$1" | while IFS= read -r part; do
    if [[ $part == \"* ]]; then
      part=${part:1:${#part}-2}
      printf '\\Q%s\\E\n' "${part//\\\"/\"}"
    else
      printf '.+?\n'
    fi
  done | paste -sd '' | sed 's/\(\.+?\)\+/.+?/g'
}

failed=0 count=0
while IFS= read -r file; do
  while IFS= read -r found; do
    count=$((count + 1))
    pattern=$(pattern_of "$found")
    if ! grep -qP -- "$pattern" "$guide"; then
      echo "$file: $found"
      echo "  has no row in $guide (looked for /$pattern/)"
      failed=1
    fi
  done < <(tr '\n' ' ' <"$file" | grep -oP -- "$expression")
done < <(git ls-files -- 'converter/*.cpp' 'converter/*.h' 'common/*.cpp' 'common/*.h')

if [ "$count" -eq 0 ]; then
  echo "no ERROR: text found in converter/ or common/; the pattern no longer fits the sources"
  exit 1
fi
exit "$failed"
