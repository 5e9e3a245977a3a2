# Helpers for walking a Windows program's window under Wine on a virtual
# display with the keyboard, as a person would. Sourced by the walk tests;
# they set WINDOW (the window, from xdotool search), OUT (the folder for
# screenshots) and SHOT_PREFIX (the screenshots' name prefix).

# key KEYS...: presses the keys, one after the other, and lets the window
# redraw.
key() {
  for k in "$@"; do
    xdotool key "$k"
    sleep 0.3
  done
  sleep 0.5
}

# shot NAME: the window as it is on the screen, frame included, into
# OUT/SHOT_PREFIX-NAME.png.
shot() {
  eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$OUT/$SHOT_PREFIX-$1.png"
}

# link_leads_to LINK TARGET: the shell link's text names TARGET (a link holds
# its target path as ANSI and as UTF-16 text).
link_leads_to() {
  local text
  text=$({ strings -a "$1"; strings -el "$1"; } 2> /dev/null || true)
  grep -qiF -- "$2" <<< "$text"
}
