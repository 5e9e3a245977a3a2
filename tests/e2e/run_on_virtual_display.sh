#!/usr/bin/env bash
# run_on_virtual_display.sh WINE PROGRAM [ARGS...]: runs a Windows program
# under Wine on a virtual X display of its own (xvfb-run), in the Wine
# prefix WINEPREFIX names. Wine draws every window through the display its
# server's desktop started with, so this prefix is kept for runs on a
# display (the others run without one), and a server still up from an
# earlier run, whose display is gone, is waited for first.
set -euo pipefail
[ -d "$WINEPREFIX" ] || "$1" wineboot --init
"${WINESERVER:-wineserver}" -w
exec xvfb-run --auto-servernum "$@"
