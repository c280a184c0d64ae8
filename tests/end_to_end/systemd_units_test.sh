#!/usr/bin/env bash
# Checks the example systemd units with systemd-analyze verify: copies of them whose
# ExecStart is the built converter, with the manual pages where man finds them, so that
# verify can look at everything it checks and any complaint fails the test.
# Usage: systemd_units_test.sh MERLAN_BINARY SOURCE_DIRECTORY; exit 77 means skipped.
set -euo pipefail
merlan=$1
source=$2
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed (Debian: systemd)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

units=$source/examples/systemd
fail() { echo "$*"; exit 1; }
# What the units are meant to say, before any copy is changed.
grep -qx 'Type=oneshot' "$units/merlan.service" || fail "the service is not a oneshot"
grep -qx 'User=bbs' "$units/merlan.service" || fail "the service does not run as the board's user"
grep -q '^Environment=MERLAN_CFG=/' "$units/merlan.service" || fail "no MERLAN_CFG in the service"
grep -q '^Environment=RA=/' "$units/merlan.service" || fail "no RA in the service"
grep -qx 'ExecStart=/usr/bin/merlan -q' "$units/merlan.service" ||
  fail "ExecStart is not the packaged merlan, quiet"
grep -qx '#Environment=MERLAN_DRIVE_C=/.*' "$units/merlan.service" ||
  fail "the service does not show where MERLAN_DRIVE_C goes"
grep -qx 'Persistent=true' "$units/merlan.timer" || fail "the timer does not make up missed runs"
grep -q '^OnCalendar=' "$units/merlan.timer" || fail "the timer has no calendar time"

cp "$units/merlan.service" "$units/merlan.timer" "$work/"
sed -i "s|^ExecStart=/usr/bin/merlan -q\$|ExecStart=$merlan -q|" "$work/merlan.service"
mkdir -p "$work/man/man1"
cp "$source"/man/*.1 "$work/man/man1/"
report=$(cd "$work" && MANPATH=$work/man systemd-analyze verify merlan.service merlan.timer 2>&1) ||
  fail "systemd-analyze verify failed: $report"
[ -z "$report" ] || fail "systemd-analyze verify complained: $report"
echo "the example units verify"
