#!/bin/bash
# Cross-compiling emulator of the win64 build: runs an x86_64 Windows program under wine64.
#   wine-run.sh PREFIX PROGRAM [ARGS...]
# The prefix is prepared on first use. Its wineserver and one idle Wine process are kept
# alive between programs, with their standard streams on /dev/null so that Wine's daemons
# never hold a test runner's pipes: a program then starts in well under 0.1 s.
# Wine's debugger is never started: a program that crashes ends at once with its message,
# where the debugger would wait for ever holding the test runner's pipes.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
shift

export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64 LANG=C.UTF-8
[ -f "$prefix/.zel-ready" ] || "$here/wine-prefix.sh" "$prefix"

# Tests start in parallel: one of them brings the server up while the others wait on
# the lock. A program that started before Wine's daemons were up would start them
# itself, and they would keep its standard streams (a test runner's pipe) open for
# as long as the server lives.
exec 9>"$prefix.server.lock"
flock 9
if /usr/lib/wine/wineserver64 -p30 </dev/null >/dev/null 2>&1 9>&-; then
  # a new server: start Wine's system processes, the desktop process (started on the
  # first window a program makes) and one idle process that keeps them all up
  /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1 9>&- || true
  /usr/lib/wine/wine64 rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 9>&- || true
  setsid /usr/lib/wine/wine64 'C:\windows\system32\cmd.exe' /c 'ping -n 3600 127.0.0.1' \
    </dev/null >/dev/null 2>&1 9>&- &
fi
flock -u 9
exec 9>&-

# The program writes into files, which are copied to the runner's streams once it has ended.
# Every process a Windows program starts under Wine keeps the program's Unix standard streams,
# and one that outlives the program (one Wine left hanging in its start-up when it was ended
# then, say) would hold a runner's pipe open for as long as it lives.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
run() { /usr/lib/wine/wine64 "$@" >"$out" 2>"$err"; }
rc=0
run "$@" || rc=$?
# A test program is started with --gtest_ arguments (its list of tests, or one test).
tests=false
for arg in "$@"; do case $arg in --gtest_*) tests=true ;; esac; done
if $tests && [ "$rc" = 1 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
  # Seen about once in a few thousand starts under load: a program ends with 1 within 0.1 s,
  # before writing anything. A test program writes (and flushes) a line before each test
  # it starts, so one that wrote nothing ran no test and started no setup: it is started
  # once more. Any other program (a setup, a tool) is never started twice.
  echo "wine-run.sh: $1 ended with 1 and wrote nothing, before any test; starting it once more" >&2
  rc=0
  run "$@" || rc=$?
fi
[ "$rc" = 0 ] || [ -s "$out" ] || [ -s "$err" ] || echo "wine-run.sh: $1 ended with $rc and wrote nothing" >&2
cat "$out"
cat "$err" >&2
exit $rc
