#!/usr/bin/env bash
# The main job: builds everything, installs the Windows SDK and builds the
# example installer against it, packs that installer and its data with
# vskarc create, stamps them onto Setup.exe with vskarc stamp, and starts the
# setup under Wine as a user would. Prints a short report of what happened.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Every date that enters the archives and setups below is this one (the
# commit's time; a copy of the tree without git uses a fixed date), and
# their data is generated, not random: two runs of one commit, anywhere and
# at any time, make byte-identical archives and setups (their SHA-256 sums
# are printed at the end).
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 1765584000)
fi
export SOURCE_DATE_EPOCH

# Wine runs 32-bit Windows programs only where the kernel runs 32-bit code.
# Where it cannot, the setup is made from the 64-bit build (win64) and run
# under Wine's 64-bit loader, as the test command does.
windows=win32
wine=wine
export WINEPREFIX="$PWD/build/win32/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo "=== this machine cannot run 32-bit programs: the setup is made from win64"
  windows=win64
  wine=/usr/lib/wine/wine64
  export WINEPREFIX="$PWD/build/win64/wineprefix" WINELOADER=/usr/lib/wine/wine64 \
    WINESERVER=/usr/lib/wine/wineserver64
fi

for preset in host "$windows"; do
  echo "=== building $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" >/dev/null
done

# The installer is built the way an SDK user builds one: against the
# installed Windows SDK, with the toolchain file for small programs that
# SDK carries.
echo "=== installing the Windows SDK into build/sdk/$windows-install"
sdk="$PWD/build/sdk/$windows-install"
example_build=build/sdk/example-installer
rm -rf "$sdk" "$example_build"
cmake --install "build/$windows" --prefix "$sdk" >/dev/null
echo "=== building examples/installer against it"
cmake -S examples/installer -B "$example_build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$(echo "$sdk"/lib/cmake/vsk/toolchain-mingw-*-small.cmake)" >/dev/null
cmake --build "$example_build" >/dev/null

vskarc=build/host/bin/vskarc
demo=build/demo
setup_dir="$demo/My Setup"
rm -rf "$demo"
mkdir -p "$demo/staging/Installer" "$demo/staging/Docs" "$demo/data/Pictures" "$setup_dir"

# What the setup ships: the example installer as Installer\Varnskell.exe
# with its documents in the first archive, and data in the second.
cp "$example_build/example_installer.exe" "$demo/staging/Installer/Varnskell.exe"
printf 'Demo product %s\r\nInstalled by the VSK launcher.\r\n' \
  "$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y)" > "$demo/staging/Docs/Readme.txt"
seq 1 2000 | sed 's/^/licence line /' > "$demo/staging/Docs/Licence.txt"
# Incompressible but the same on every run: AES-CTR over zeros.
head -c 300000 /dev/zero | openssl enc -aes-128-ctr -nosalt \
  -K 000102030405060708090a0b0c0d0e0f -iv 00000000000000000000000000000000 \
  > "$demo/data/Pictures/noise.bin"
seq 1 50000 > "$demo/data/numbers.txt"

echo
echo "=== vskarc create (LZMA, solid; the installer itself stays LH5 for the launcher)"
"$vskarc" create "$demo/first.vsk" -C "$demo/staging" Installer Docs --method lzma
"$vskarc" create "$demo/second.vsk" -C "$demo/data" Pictures numbers.txt --method lzma
"$vskarc" list "$demo/first.vsk"

echo
echo "=== vskarc stamp"
"$vskarc" stamp "$sdk/bin/Setup.exe" "$demo/first.vsk" "$demo/second.vsk" \
  -o "$setup_dir/Setup.exe"
"$vskarc" payload "$setup_dir/Setup.exe"

echo
echo "=== starting \"$setup_dir/Setup.exe\" under Wine"
"$wine" wineboot --init >/dev/null 2>&1 || true
start=$(date +%s%N)
set +e
"$wine" "$setup_dir/Setup.exe"
status=$?
set -e
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "Setup.exe ended with exit code $status after $elapsed_ms ms"

report="$setup_dir/Installed/install-report.txt"
echo
echo "=== the installer's report"
if [ ! -f "$report" ]; then
  echo "no report: the installer did not run" >&2
  exit 1
fi
tr -d '\r' < "$report"

echo
echo "=== checking the installed files against the originals"
for file in Installer/Varnskell.exe Docs/Readme.txt Docs/Licence.txt; do
  cmp "$demo/staging/$file" "$setup_dir/Installed/$file"
  echo "identical: $file (first archive)"
done
for file in Pictures/noise.bin numbers.txt; do
  cmp "$demo/data/$file" "$setup_dir/Installed/$file"
  echo "identical: $file (second block)"
done
[ "$status" -eq 0 ] && grep -q "Result: installed" "$report"

echo
echo "=== what the launcher left behind"
# The archive copy the installer was given, and the installer itself, as
# files in the Wine prefix: both must be gone once the setup has ended.
data_copy=$(tr -d '\r' < "$report" | sed -n 's/^\/DATA=  *C:\\//p' | tr '\\' /)
left=0
for file in "drive_c/$data_copy" drive_c/windows/Varnskell.exe; do
  if [ -e "$WINEPREFIX/$file" ]; then
    echo "left behind: $file" >&2
    left=1
  fi
done
[ -n "$data_copy" ] && [ "$left" -eq 0 ]
echo "nothing: the archive copy (C:/$data_copy) and C:/windows/Varnskell.exe are gone"

# A CMake project shipped as a setup: the sample project, cross-built with
# the installed Windows SDK's toolchain file, packed by `cpack -G External`
# (VskCPack, with this build's vskarc and the SDK's launcher and reference
# installer), installed silently into a folder of its own and uninstalled.
echo
echo "=== cpack -G External: examples/cpack-hello as a setup"
hello=build/demo/cpack-hello
host_bin="$PWD/build/host/bin"
for toolchain in "$sdk"/lib/cmake/vsk/toolchain-mingw-{i686,x86_64}.cmake; do
  [ -f "$toolchain" ] && break
done
PATH="$host_bin:$PATH" cmake -S examples/cpack-hello -B "$hello/build" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" >/dev/null
cmake --build "$hello/build" >/dev/null
(cd "$hello/build" && PATH="$host_bin:$PATH" cpack -G External | tail -1)
cmake --install "$hello/build" --prefix "$hello/tree" >/dev/null
hello_setup=$(echo "$hello"/build/Hello-*.exe)
# Into a folder on drive C:, as on Windows: the reference installer refuses
# an install folder on Wine's Z: drive (the Unix root, which Windows has no
# counterpart of).
hello_dir="$WINEPREFIX/drive_c/Installed Hello"
rm -rf "$hello_dir"
# Every component, the one disabled by default too, so that the whole
# install tree is there to compare.
components=/COMPONENTS=applications,plugins,experimental,docs
echo "starting $hello_setup /S $components \"/D=C:\\Installed Hello\" under Wine"
timeout 120 "$wine" "$hello_setup" /S "$components" "/D=C:\\Installed Hello"
(cd "$hello/tree" && find . -type f | sort) | while read -r file; do
  cmp "$hello/tree/$file" "$hello_dir/$file" || exit 1
  echo "identical: ${file#./}"
done
[ -f "$hello_dir/Uninstall.exe" ]
# The entry in the system's list of installed programs (HKLM when the
# installer ran elevated, as under Wine, HKCU otherwise).
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Hello'
read_uninstall_key() {
  local root
  for root in HKLM HKCU; do
    "$wine" reg query "$root\\$uninstall_key" 2>/dev/null | tr -d '\r' | grep -E '^ +[A-Za-z]' &&
      return 0
  done
  return 1
}
key=$(read_uninstall_key) || { echo "no uninstall key $uninstall_key" >&2; exit 1; }
for expected in "DisplayName REG_SZ Hello" "DisplayVersion REG_SZ 1.2.3" \
  "Publisher REG_SZ Example Ltd" "InstallLocation REG_SZ" "UninstallString REG_SZ" \
  "QuietUninstallString REG_SZ" "EstimatedSize REG_DWORD"; do
  grep -qE "^ +$(sed 's/ /  */g' <<<"$expected")" <<<"$key" ||
    { echo "the uninstall key lacks: $expected" >&2; echo "$key" >&2; exit 1; }
done
echo "uninstall key:"
echo "$key"
echo "a file of the user's own: docs/notes.txt"
echo "mine" > "$hello_dir/docs/notes.txt"
echo "starting Uninstall.exe /S"
timeout 120 "$wine" "$hello_dir/Uninstall.exe" /S
(cd "$hello/tree" && find . -type f) | while read -r file; do
  [ ! -e "$hello_dir/$file" ] || { echo "left behind: $file" >&2; exit 1; }
done
for _ in $(seq 50); do [ -e "$hello_dir/Uninstall.exe" ] || break; sleep 0.1; done
[ ! -e "$hello_dir/Uninstall.exe" ] && [ ! -e "$hello_dir/Uninstall.lst" ] ||
  { echo "left behind: Uninstall.exe or Uninstall.lst" >&2; exit 1; }
! read_uninstall_key >/dev/null || { echo "left behind: the uninstall key" >&2; exit 1; }
[ "$(cat "$hello_dir/docs/notes.txt")" = mine ] || { echo "the user's file is gone" >&2; exit 1; }
echo "uninstalled: none of the product's files is left, nor its key; the user's file stays"

echo
echo "=== what this run made (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH; another run of this commit makes the same)"
(cd build && sha256sum demo/first.vsk demo/second.vsk "demo/My Setup/Setup.exe" \
  demo/cpack-hello/build/Hello-*.exe "sdk/$windows-install/bin/Setup.exe" \
  "sdk/$windows-install/bin/vsk_installer.exe" sdk/example-installer/example_installer.exe)
echo
echo "main job: OK"
