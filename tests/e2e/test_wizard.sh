#!/usr/bin/env bash
# test_wizard.sh WINE PREVIEW OUT_DIR [SETUP VSKARC INSTALLER]: walks the reference installer's wizard
# (wizard_preview.exe) as a person would, with the keyboard only, on a
# virtual display of its own, in the Wine prefix WINEPREFIX names: every page
# in English with a screenshot each (OUT_DIR/wizard-<page>.png), a refused
# folder and a missing drive, a cancel that is taken back and one that is
# confirmed, the uninstaller's pages, the progress page alone (/PASSIVE), and
# the wizard in German and in Japanese. It checks
# what the wizard hands back (the result file the preview writes).
# With SETUP (Setup.exe), VSKARC (vskarc.exe) and INSTALLER (the reference
# installer), it also stamps a real setup and walks its wizard through to an
# install, then checks the files it installed.
# With VSK_UPDATE_DOCS_IMAGES=<folder>, the screenshots are copied there too.
set -euo pipefail

if [ "${1:-}" != --on-display ]; then
  [ -d "$WINEPREFIX" ] || "$1" wineboot --init
  # Wine draws the windows' frames itself (no window manager runs on the
  # virtual display), so the screenshots show the caption and its icon.
  "$1" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f > /dev/null 2>&1
  "$1" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f > /dev/null 2>&1
  "${WINESERVER:-wineserver}" -w
  exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" "$0" --on-display "$@"
fi
shift
WINE=$1 PREVIEW=$2 OUT=$3 SETUP=${4:-} VSKARC=${5:-} INSTALLER=${6:-}
mkdir -p "$OUT"
RESULT="$OUT/wizard-result.txt"
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# start ARGS...: runs the preview in the background; WINDOW is its window.
start() {
  rm -f "$RESULT"
  "$WINE" "$PREVIEW" "Z:${RESULT//\//\\}" "$@" &
  PREVIEW_PID=$!
  WINDOW=$(timeout 60 xdotool search --sync --onlyvisible --name "^Hello" | head -1)
  sleep 1
}

SHOT_PREFIX=wizard
# shellcheck source=../support/window_walk.sh
source "$(dirname "$0")/../support/window_walk.sh"

# finish EXPECTED_EXIT: waits for the preview to end, checks its exit code
# (of which Wine hands on the low 8 bits).
finish() {
  local code=0
  wait "$PREVIEW_PID" || code=$?
  [ "$code" = $(($1 & 255)) ] || fail "exit code $code, expected $1"
}

# expect LINE: the result file holds LINE.
expect() {
  grep -qxF -- "$1" "$RESULT" 2> /dev/null || fail "result lacks '$1': $(cat "$RESULT" 2> /dev/null)"
}

# A message box of the wizard's (a refusal, a question) is up, titled $1.
expect_box() {
  timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" > /dev/null ||
    fail "no message box '$1'"
}

# ---- Every page, in English.
LC_ALL=C.UTF-8 start
shot welcome
key Return
key Return # Next stays disabled until the licence is accepted
shot license-unaccepted
key alt+a
shot license
key Return
# A relative folder is refused on the page, before anything is written.
key ctrl+a
xdotool type --delay 20 'relative\folder'
key Return
expect_box "Choose Install Location"
shot folder-refused
key Return
key ctrl+a
xdotool type --delay 20 'C:\Hello Wizard Test'
shot folder
key Return
# Components: Applications (required) stays ticked; Plug-ins ticked;
# Documentation ticked, then unticked.
key space Down space Down space space Up
shot components
key Return
key alt+k alt+u
shot startmenu
key Return
shot ready
key alt+b alt+n # Back and again Next: the choices stay
key Return
key alt+d
shot progress
sleep 6 # the preview plays an install of about 5 s
shot finish
key alt+s Return
finish 0
expect 'target=C:\Hello Wizard Test'
expect 'components=1101'
expect 'start_menu=Hello'
expect 'desktop=1'
expect 'path=1'
expect 'run=1'
expect 'readme=1'

# ---- A missing drive is refused; Cancel asks first, No stays, Yes ends.
LC_ALL=C.UTF-8 start
key Return alt+a Return
key ctrl+a
xdotool type --delay 20 'Q:\Elsewhere'
key Return
expect_box "Choose Install Location"
key Return alt+b alt+n
key Escape
expect_box "Hello Setup"
shot cancel
key Return # No is the default
key Escape
expect_box "Hello Setup"
key y
finish 1602
expect cancelled

# ---- The uninstaller: a confirmation, the progress, the end.
LC_ALL=C.UTF-8 start /UNINSTALL
shot uninstall
key Return
sleep 6
shot uninstall-finish
key Return
finish 0
expect uninstalled

# ---- Without questions: the progress page alone, the defaults taken.
LC_ALL=C.UTF-8 start /PASSIVE
shot passive
finish 0
expect 'target=C:\Program Files\Hello'
expect 'components=1001'
expect 'start_menu=Hello'
if grep -q '^run=' "$RESULT"; then fail "a passive run showed the finish page"; fi

# ---- German and Japanese, chosen from the user's locale and by /LANG=.
LC_ALL=de_DE.UTF-8 start
key Return alt+a Return Return
shot de
key Escape Left Return
finish 1602
# Windows links CJK fonts to its UI font (SystemLink); Wine, here, gets the
# same from a CJK font that has Latin letters too (fonts-wqy-microhei), for
# this run only.
link='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
"$WINE" reg add "$link" /v Tahoma /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f \
  > /dev/null 2>&1
LC_ALL=C.UTF-8 start /LANG=ja
key Return alt+a Return
shot ja
key Escape Left Return
finish 1602
"$WINE" reg delete "$link" /v Tahoma /f > /dev/null 2>&1

# ---- A real setup: Setup.exe starts the reference installer, whose wizard
# runs on the setup's settings: a licence, three components (one required,
# one unticked on the page), a Start-menu shortcut and the PATH option. The
# walk installs into the folder typed on its folder page, then checks the
# files of the chosen components only, the shortcut's target, PATH and every
# value of the uninstall key, and that the uninstaller takes them back.
if [ -n "$SETUP" ]; then
  work="$OUT/setup"
  rm -rf "$work"
  mkdir -p "$work/first/Installer" "$work/second/bin" "$work/second/docs" "$work/second/extras"
  cp "$INSTALLER" "$work/first/Installer/Varnskell.exe"
  printf 'Terms of use.\r\nAccept them to go on.\r\n' > "$work/first/Installer/License.txt"
  cat > "$work/first/Installer/Setup.ini" << 'INI'
display_name = Hello Wizard
url_info_about = https://example.com/hello
help_link = https://example.com/hello/help
contact = support@example.com
display_icon = bin\hello.txt
license = Installer\License.txt
start_menu_folder = Hello
shortcut = bin\hello.txt|Hello
modify_path = bin
path_default = user

[component app]
display_name = Hello
flags = required
member = bin\hello.txt

[component docs]
display_name = Documentation
member = docs\Handbuch-Übersicht.txt

[component extras]
display_name = Extras
member = extras\extra.txt
INI
  echo "hello" > "$work/second/bin/hello.txt"
  echo "Grüße" > "$work/second/docs/Handbuch-Übersicht.txt"
  echo "extra" > "$work/second/extras/extra.txt"
  (cd "$work" && "$WINE" "$VSKARC" create first.vsk -C first Installer > /dev/null &&
    "$WINE" "$VSKARC" create second.vsk -C second bin docs extras > /dev/null &&
    "$WINE" "$VSKARC" stamp "$SETUP" first.vsk second.vsk -o "Hello Setup.exe" \
      --version-info ProductName=Hello --version-info ProductVersion=1.2.3 \
      --version-info "CompanyName=Example Ltd" > /dev/null) || fail "cannot stamp the setup"
  target='C:\Hello Wizard Setup'
  target_unix="${WINEPREFIX}/drive_c/Hello Wizard Setup"
  key_path='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Hello'
  link_unix="${WINEPREFIX}/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Hello/Hello.lnk"
  rm -rf "$target_unix"
  "$WINE" "$work/Hello Setup.exe" &
  PREVIEW_PID=$!
  WINDOW=$(timeout 60 xdotool search --sync --onlyvisible --name "^Hello Setup" | head -1)
  sleep 1
  shot setup-welcome
  key Return # the licence page
  shot setup-license
  key alt+a Return ctrl+a # accepted; the folder page
  xdotool type --delay 20 "$target"
  key Return # the components page: Hello (required), Documentation, Extras
  key Down Down space
  shot setup-components
  key Return # the Start-menu page: the folder Hello, PATH for this user
  shot setup-startmenu
  key Return # ready
  key Return # Install
  timeout 60 bash -c "until [ -f '$target_unix/Uninstall.lst' ]; do sleep 0.5; done" ||
    fail "nothing installed"
  sleep 2
  shot setup-finish
  key Return
  finish 0
  [ "$(cat "$target_unix/bin/hello.txt" 2> /dev/null)" = hello ] || fail "bin/hello.txt missing"
  [ -f "$target_unix/docs/Handbuch-Übersicht.txt" ] || fail "the docs component is missing"
  [ ! -e "$target_unix/extras" ] || fail "the unticked component was installed"
  link_leads_to "$link_unix" "$target\\bin\\hello.txt" ||
    fail "the Start-menu shortcut does not lead to bin\\hello.txt"
  user_path=$("$WINE" reg query 'HKCU\Environment' /v PATH 2> /dev/null | tr -d '\r')
  grep -qF "$target\\bin" <<< "$user_path" || fail "PATH lacks the bin folder: $user_path"
  grep -q REG_EXPAND_SZ <<< "$user_path" || fail "PATH is no longer REG_EXPAND_SZ: $user_path"
  uninstall_key=$("$WINE" reg query "$key_path" 2> /dev/null | tr -d '\r')
  for value in "DisplayName REG_SZ Hello Wizard" "DisplayVersion REG_SZ 1.2.3" \
    "Publisher REG_SZ Example Ltd" "InstallLocation REG_SZ $target" \
    "UninstallString REG_SZ \"$target\\Uninstall.exe\"" \
    "QuietUninstallString REG_SZ \"$target\\Uninstall.exe\" /S" \
    "DisplayIcon REG_SZ $target\\bin\\hello.txt" \
    "URLInfoAbout REG_SZ https://example.com/hello" \
    "HelpLink REG_SZ https://example.com/hello/help" "Contact REG_SZ support@example.com" \
    "EstimatedSize REG_DWORD" "NoModify REG_DWORD 0x1" "NoRepair REG_DWORD 0x1"; do
    name=${value%% *} rest=${value#* }
    type=${rest%% *} data=${rest#"$type"}
    grep -qE "^ +$name +$type" <<< "$uninstall_key" &&
      grep -E "^ +$name +$type" <<< "$uninstall_key" | grep -qF -- "${data# }" ||
      fail "the uninstall key lacks $value"
  done
  "$WINE" "$target_unix/Uninstall.exe" /S || fail "Uninstall.exe /S failed"
  timeout 30 bash -c "while [ -e '$target_unix/bin' ]; do sleep 0.5; done" || fail "bin stayed"
  [ ! -e "$link_unix" ] || fail "the shortcut stayed"
  ! "$WINE" reg query 'HKCU\Environment' /v PATH 2> /dev/null | grep -qF "$target\\bin" ||
    fail "the PATH entry stayed"
  ! "$WINE" reg query "$key_path" > /dev/null 2>&1 || fail "the uninstall key stayed"
fi

if [ -n "${VSK_UPDATE_DOCS_IMAGES:-}" ]; then
  cp "$OUT"/wizard-*.png "$VSK_UPDATE_DOCS_IMAGES/"
fi
[ "$failures" = 0 ] || exit 1
echo "wizard walked: every page, a refused folder, Cancel, the uninstaller, German, Japanese"
