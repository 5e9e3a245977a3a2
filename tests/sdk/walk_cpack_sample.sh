#!/usr/bin/env bash
# walk_cpack_sample.sh WINE SETUP OUT: the cpack sample's own setup (made by
# `cpack -G External` from examples/cpack-hello) installed through its
# wizard as a person would, with the keyboard only, on a virtual display of
# its own, in the Wine prefix WINEPREFIX names (one kept for runs on a
# display). Every page is photographed into OUT. It takes the defaults but
# for the folder, a desktop link and the PATH entry for the user, and checks
# what the sample's settings and those choices make: the files of the
# components ticked by default only (not the disabled one's), the Start-menu
# and desktop links' targets, PATH, every value of the uninstall key; then
# that Uninstall.exe /S takes all of them back.
set -euo pipefail

if [ "${1:-}" != --on-display ]; then
  [ -d "$WINEPREFIX" ] || "$1" wineboot --init > /dev/null 2>&1
  "${WINESERVER:-wineserver}" -w
  exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" "$0" --on-display "$@"
fi
shift
WINE=$1 SETUP=$2 OUT=$3
mkdir -p "$OUT"
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
SHOT_PREFIX=cpack
# shellcheck source=../support/window_walk.sh
source "$(dirname "$0")/../support/window_walk.sh"

target='C:\Hello Walked'
target_unix="$WINEPREFIX/drive_c/Hello Walked"
key_path='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Hello'
programs="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Hello"
desktop_link="$WINEPREFIX/drive_c/users/Public/Desktop/Hello.lnk"
"$WINE" reg delete "$key_path" /f > /dev/null 2>&1 || true
rm -rf "$target_unix"

"$WINE" "$SETUP" &
setup_pid=$!
WINDOW=$(timeout 60 xdotool search --sync --onlyvisible --name "^Hello" | head -1)
sleep 1
shot welcome
key Return
shot license
key alt+a Return
key ctrl+a
xdotool type --delay 20 "$target"
shot folder
key Return
shot components # the disabled component stays unticked
key Return
key alt+k alt+u # a desktop link; PATH for this user
shot startmenu
key Return
shot ready
key Return
timeout 60 bash -c "until [ -f '$target_unix/Uninstall.lst' ]; do sleep 0.5; done" ||
  fail "nothing installed"
sleep 2
shot finish
key alt+r Return # not run the program
status=0
wait "$setup_pid" || status=$?
[ "$status" = 0 ] || fail "the setup ended with $status"

for file in bin/hello.exe bin/hello-config.exe bin/hello-core.dll plugins/plugin-upper.dll \
  docs/LICENSE.txt docs/README.txt docs/Handbuch-Übersicht.txt docs/はじめに.txt; do
  [ -f "$target_unix/$file" ] || fail "$file is missing"
done
[ ! -e "$target_unix/plugins/plugin-reverse.dll" ] || fail "the disabled component was installed"
link_leads_to "$programs/Hello.lnk" "$target\\bin\\hello.exe" || fail "Hello.lnk"
link_leads_to "$programs/Hello Settings.lnk" "$target\\bin\\hello-config.exe" ||
  fail "Hello Settings.lnk"
link_leads_to "$programs/Uninstall Hello.lnk" "$target\\Uninstall.exe" || fail "Uninstall Hello.lnk"
link_leads_to "$desktop_link" "$target\\bin\\hello.exe" || fail "the desktop link"
user_path=$("$WINE" reg query 'HKCU\Environment' /v PATH 2> /dev/null | tr -d '\r')
grep -qF "$target\\bin" <<< "$user_path" || fail "PATH lacks the bin folder: $user_path"
grep -q REG_EXPAND_SZ <<< "$user_path" || fail "PATH is not REG_EXPAND_SZ: $user_path"
uninstall_key=$("$WINE" reg query "$key_path" 2> /dev/null | tr -d '\r')
while IFS='|' read -r name type data; do
  grep -E "^ +$name +$type" <<< "$uninstall_key" | grep -qF -- "$data" ||
    fail "the uninstall key lacks $name $type $data"
done << VALUES
DisplayName|REG_SZ|Hello 1.2.3
DisplayVersion|REG_SZ|1.2.3
Publisher|REG_SZ|Example Ltd
DisplayIcon|REG_SZ|$target\\bin\\hello.exe
URLInfoAbout|REG_SZ|https://example.com/hello
HelpLink|REG_SZ|https://example.com/hello/help
Contact|REG_SZ|support@example.com
InstallLocation|REG_SZ|$target
UninstallString|REG_SZ|"$target\\Uninstall.exe"
QuietUninstallString|REG_SZ|"$target\\Uninstall.exe" /S
EstimatedSize|REG_DWORD|0x
NoModify|REG_DWORD|0x1
NoRepair|REG_DWORD|0x1
VALUES

"$WINE" "$target_unix/Uninstall.exe" /S || fail "Uninstall.exe /S failed"
timeout 30 bash -c "while [ -e '$target_unix/bin' ]; do sleep 0.5; done" || fail "bin stayed"
[ ! -e "$programs" ] || fail "the Start-menu folder stayed: $(ls "$programs")"
[ ! -e "$desktop_link" ] || fail "the desktop link stayed"
! "$WINE" reg query 'HKCU\Environment' /v PATH 2> /dev/null | grep -qF "$target\\bin" ||
  fail "the PATH entry stayed"
! "$WINE" reg query "$key_path" > /dev/null 2>&1 || fail "the uninstall key stayed"
"${WINESERVER:-wineserver}" -k 2> /dev/null || true
[ "$failures" = 0 ]
