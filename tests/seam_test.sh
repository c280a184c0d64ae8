#!/usr/bin/env bash
# Keeps the host behind platform/: no system call, error variable or system header of the
# host outside it, no host type in its headers, and no include that runs from a lower
# layer up (platform, then common, then converter, tools and editor).
# Usage: seam_test.sh SOURCE_DIRECTORY
set -uo pipefail
cd "$1" || exit 1
failed=0
# Prints the lines of the files that match, and fails the test when there are any.
refuse() {
  local why=$1 pattern=$2
  shift 2
  local found
  found=$(grep -nE "$pattern" "$@" 2>/dev/null)
  if [ -n "$found" ]; then
    echo "$why:"
    echo "$found"
    failed=1
  fi
}
sources() { git ls-files -- "${@/%//*.cpp}" "${@/%//*.h}"; }

mapfile -t above < <(sources common converter tools editor)
refuse "the system-call table outside platform/" '\bSys\(\)' "${above[@]}"
refuse "errno outside platform/" '\berrno\b' "${above[@]}"
refuse "a host header outside platform/" \
  '#include <(fcntl|unistd|signal|termios|pwd|grp|dirent)\.h>|#include <sys/' "${above[@]}"
refuse "a file's status asked of the host outside platform/" '\b[lf]?stat[[:space:]]*\(' \
  "${above[@]}"

mapfile -t headers < <(git ls-files -- 'platform/*.h')
refuse "a host type in a platform header" \
  '\b(uid_t|gid_t|mode_t|off_t|ssize_t|pid_t|sigset_t)\b|struct (stat|flock|statvfs)\b|\bO_[A-Z]+\b' \
  "${headers[@]}"

# The Unix terminal backend's own header, shared by its two files only, may name termios.
mapfile -t neutral < <(printf '%s\n' "${headers[@]}" | grep -vx 'platform/terminal_signals.h')
refuse "a host header in a platform header" '#include <(fcntl|unistd|signal|termios)\.h>|#include <sys/' \
  "${neutral[@]}"

# Each layer includes only itself and the layers below it.
mapfile -t platform < <(sources platform)
refuse "platform/ including a layer above it" '#include "(common|converter|tools|editor)/' \
  "${platform[@]}"
mapfile -t common < <(sources common)
refuse "common/ including a layer above it" '#include "(converter|tools|editor)/' "${common[@]}"
for program in converter tools editor; do
  mapfile -t files < <(sources "$program")
  others=$(printf '%s\n' converter tools editor | grep -vx "$program" | paste -sd '|')
  refuse "$program/ including another program's code" "#include \"($others)/" "${files[@]}"
done

exit $failed
