#!/usr/bin/env bash
# Follows the README's install section as written, with /home/bbs moved into a temporary
# directory: its cmake --install and chown lines, then as the board's user its settings
# editor line (left at once with Esc, when tmux is there to give it a terminal) and its
# cron line, run on the bundled demo. Run as root, the install is root's and the board's
# user is one without rights (nobody), as on a real machine.
# Usage: install_test.sh BUILD_DIRECTORY SOURCE_DIRECTORY
set -euo pipefail
build=$1
source=$2
readme=$source/README.md
work=$(mktemp -d)
home=$work/home/bbs
mkdir -p "$home"
chmod 755 "$work" "$work/home"
# The board's user runs the editor and cron; for a superuser, one that holds no rights.
launcher=()
board=$(id -u):$(id -g)
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  board=65534:65534
  launcher=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
chown "$board" "$home"
cleanup() {
  [ -S "$work/tmux" ] && tmux -S "$work/tmux" kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "install test: $*" >&2
  exit 1
}
# A README line with its /home/bbs paths moved under the temporary directory.
readme_line() {
  local line
  line=$(grep -m 1 -E "$1" "$readme") || fail "the README has no line matching $1"
  sed "s|/home/bbs|$home|g" <<<"$line"
}
# The value of NAME=VALUE in a command line.
setting() { sed -n -E "s|.*(^\| )$1=([^ ]+).*|\2|p" <<<"$2"; }

install_line=$(readme_line '^cmake --install build --prefix /home/bbs/')
owner_line=$(readme_line '^chown -R bbs:bbs /home/bbs/')
editor_line=$(readme_line '^MERLAN_CFG=[^ ]+ /home/bbs/[^ ]*/merlancfg$')
cron_line=$(readme_line '^[0-9]+ [0-9]+ \* \* \*  .*/merlan ')

eval "${install_line/cmake --install build /cmake --install $(printf %q "$build") }" >/dev/null
prefix=${install_line##* }
[ "${owner_line##* }" = "$prefix" ] || fail "the chown line is not for the install's $prefix"
eval "${owner_line/bbs:bbs/$board}"
for program in merlan merlancfg merlandb merlanls; do
  [ -x "$prefix/bin/$program" ] || fail "not installed: $prefix/bin/$program"
  [ -f "$prefix/share/man/man1/$program.1.gz" ] || fail "no manual page: $program"
done
for file in demo/CONFIG.RA demo/MERLAN.CFG systemd/merlan.service systemd/merlan.timer; do
  [ -f "$prefix/share/doc/merlan/examples/$file" ] || fail "not installed: examples/$file"
done
for guide in live-nodes journal-and-undo names troubleshooting files; do
  [ -f "$prefix/share/doc/merlan/$guide.md" ] || fail "not installed: the guide $guide.md"
done

# The settings file where both lines name it; the demo's stands for what the editor saves.
settings=$(setting MERLAN_CFG "$editor_line")
[ "$settings" = "$(setting MERLAN_CFG "$cron_line")" ] ||
  fail "the editor and cron lines name different settings files"
[ -x "${editor_line##* }" ] || fail "the editor line runs ${editor_line##* }, which is not there"
"${launcher[@]}" sh -c 'cat >"$1"' sh "$settings" <"$source/examples/demo/MERLAN.CFG" ||
  fail "the board's user cannot make $settings"
if command -v tmux >/dev/null; then
  printf 'set -g status off\nset -g default-terminal screen\n' >"$work/tmux.conf"
  printf 'cd %q\n%s sh -c %q\necho $? >%q\nexec sleep 600\n' "$home" "${launcher[*]}" \
    "$editor_line" "$work/editor.status" >"$work/editor.sh"
  tmux -S "$work/tmux" -f "$work/tmux.conf" new-session -d -x 200 -y 30 sh "$work/editor.sh"
  # Polls for the screen and then the exit, a bound only against a hang.
  for _ in $(seq 500); do
    tmux -S "$work/tmux" capture-pane -p | grep -q "MERLAN Configuration program" && break
    sleep 0.02
  done
  tmux -S "$work/tmux" send-keys Escape
  for _ in $(seq 500); do
    [ -s "$work/editor.status" ] && break
    sleep 0.02
  done
  screen=$(tmux -S "$work/tmux" capture-pane -p -J)
  [ "$(cat "$work/editor.status" 2>/dev/null)" = 0 ] ||
    fail "the editor line did not end with 0: $screen"
  grep -qxF "No changes to $settings" <<<"$screen" || fail "the editor did not name $settings: $screen"
fi

# Remote Access where the cron line's RA says, the member database where cron starts.
ra=$(setting RA "$cron_line")
mkdir -p "$ra"
cp -r "$source/examples/demo/CONFIG.RA" "$source/examples/demo/users" "$ra/"
"$prefix/bin/merlandb" "$source/examples/demo/members-1.csv" "$home/USERS.KRA" >/dev/null
chown -R "$board" "$ra" "$home/USERS.KRA"
command=$(cut -d ' ' -f 6- <<<"$cron_line")
# cron's own environment is bare; a sanitizer build's runtime must put up with faketime.
(cd "$home" && env -i PATH=/usr/bin:/bin HOME="$home" ASAN_OPTIONS=verify_asan_link_order=0 \
  "${launcher[@]}" faketime '2026-12-22 04:15:00' sh -c "$command") || fail "the cron line failed"
log=$(sed -n -E 's|.*>>([^ ]+).*|\1|p' <<<"$command")
grep -q "^12 New users were added to database.$" "$log" || fail "the cron run said: $(cat "$log")"
[ -f "$home/MERLAN.LOG" ] || fail "no MERLAN.LOG in the home directory"
"$prefix/bin/merlanls" "$ra/users" | tail -n 1 |
  grep -q "^12 users, index matches (a-z rule), files in step$" || fail "the user base is not in step"
"$prefix/bin/merlan" --help | grep -q "^Usage: merlan \[OPTION\]...$"
"$prefix/bin/merlancfg" --help | grep -q "^Usage: merlancfg \[FILE\]$"
echo "installed as the README says and ran its cron line on the demo"
