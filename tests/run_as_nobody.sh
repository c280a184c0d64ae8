#!/usr/bin/env bash
# File permissions do not bind the superuser, so the tests of unreadable and unwritable
# files skip when the suite runs as root. This runs them again as nobody, from copies in a
# directory nobody can enter, and fails unless every one of them ran and passed.
# Usage: run_as_nobody.sh CONVERTER TEST_BINARY FILTER [TEST_BINARY FILTER]...
# Exit status 77 (skipped) when there is nothing to do or no way to do it.
set -euo pipefail
converter=$1
shift

skip() {
  echo "Permission tests not run as nobody: $1"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "not root, so the suite itself runs them"
id nobody >/dev/null 2>&1 || skip "there is no user nobody"
if command -v setpriv >/dev/null &&
    setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups true 2>/dev/null; then
  as_nobody=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
elif command -v runuser >/dev/null && runuser -u nobody -- true 2>/dev/null; then
  as_nobody=(runuser -u nobody --)
else
  skip "neither setpriv nor runuser can switch to nobody here"
fi

# The build tree may sit where nobody cannot look (a home directory), so nobody runs copies.
stage=$(mktemp -d /tmp/merlan-nobody-XXXXXX)
trap 'rm -rf "$stage"' EXIT
chmod 755 "$stage"
cp "$converter" "$stage/merlan"

passed=0
skipped=0
failed=0
broken=0
while [ $# -ge 2 ]; do
  binary="$stage/$(basename "$1")"
  cp "$1" "$binary"
  log="$binary.log"
  # The fixtures' paths must stay short enough for the DOS-sized path fields: /tmp itself.
  status=0
  (cd "$stage" && TMPDIR=/tmp MERLAN_CONVERTER_COPY="$stage/merlan" \
    "${as_nobody[@]}" "$binary" --gtest_filter="$2") >"$log" 2>&1 || status=$?
  count() { grep -cE "^\[ +$1 +\] .*\([0-9]+ ms\)\$" "$log" || true; }
  ok=$(count OK)
  skips=$(count SKIPPED)
  failures=$(count FAILED)
  passed=$((passed + ok))
  skipped=$((skipped + skips))
  failed=$((failed + failures))
  if [ $((ok + skips + failures)) -eq 0 ]; then
    cat "$log"
    echo "no test matches $2 in $1"
    broken=1
  elif [ "$status" -ne 0 ] || [ "$skips" -ne 0 ]; then
    cat "$log"
    broken=1
  fi
  shift 2
done

summary="Permission tests run as nobody: $passed passed, $skipped skipped"
[ "$failed" -eq 0 ] || summary+=", $failed failed"
echo "$summary"
[ "$broken" -eq 0 ]
