#!/usr/bin/env bash
# Installs into a temporary prefix and runs the installed converter on the bundled demo.
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
bin=$work/prefix/bin
for program in merlan merlancfg merlandb merlanls; do
  [ -x "$bin/$program" ] || { echo "not installed: $program"; exit 1; }
done
for page in merlan merlancfg merlandb merlanls; do
  [ -f "$work/prefix/share/man/man1/$page.1" ] || { echo "no manual page: $page"; exit 1; }
done

# The installed converter reads MERLAN.CFG beside itself.
cp "$source/examples/demo/MERLAN.CFG" "$bin/"
cp -r "$source/examples/demo" "$work/site"
cd "$work/site"
"$bin/merlandb" members-1.csv USERS.KRA >/dev/null
RA=$work/site "$bin/merlan" >screen.txt
grep -q "^12 New users were added to database.$" screen.txt || { cat screen.txt; exit 1; }
"$bin/merlanls" users | tail -n 1 | grep -q "^12 users, index matches (a-z rule), files in step$"
"$bin/merlan" --help | grep -q "^Usage: merlan \[OPTION\]...$"
"$bin/merlancfg" --help | grep -q "^Usage: merlancfg$"
echo "installed and ran the demo"
