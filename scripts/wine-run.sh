#!/bin/sh
# Runs a Windows program under Wine in a prefix of the build's own:
#   wine-run.sh PREFIX PROGRAM [ARGUMENTS...]   run PROGRAM, exit with its code
#   wine-run.sh PREFIX --stop                   end the prefix's wine server
# The prefix (32-bit) is made on first use. There is no display and no debug
# output, and Wine installs no .NET or browser runtime.
set -eu
[ $# -ge 2 ] || { echo "usage: $0 PREFIX PROGRAM [ARGUMENTS...] | PREFIX --stop" >&2; exit 2; }

WINEPREFIX=$1
shift
case $WINEPREFIX in
  /*) ;;
  *) WINEPREFIX=$PWD/$WINEPREFIX ;;
esac
WINEARCH=win32
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEARCH WINEDEBUG WINEDLLOVERRIDES
unset DISPLAY WAYLAND_DISPLAY

if [ "$1" = "--stop" ]; then
  [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null || true
  exit 0
fi

# Tests run in parallel: the first one makes the prefix, the others wait.
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "making the Wine prefix $WINEPREFIX" >&2
    wineboot -i >/dev/null 2>&1 || { echo "wineboot failed for $WINEPREFIX" >&2; exit 1; }
    wineserver -w
  fi
) 9>"$WINEPREFIX.lock"

exec wine "$@"
