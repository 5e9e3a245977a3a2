#!/usr/bin/env bash
# The SDK as its users get it. Installs the host and win32 builds with
# `cmake --install`, makes both packages with `cpack --preset`, unpacks them
# and builds programs against each using nothing but what they hold:
# tests/sdk/consumer natively (CMake and pkg-config) against the install tree
# and the .deb; the same consumer and the example installer cross-built
# against the Windows zip and run under Wine, the example inside a setup made
# from the zip's Setup.exe. Where this machine cannot run 32-bit programs,
# the zip's programs are only built, and the Wine runs use the win64 build's
# install tree instead.
#
# Needs finished host and win32 builds (and win64 where 32-bit programs
# cannot run). Prints one line per check, then
# "sdk: N passed, M failed, K skipped"; exits 1 when a check failed.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
root=$PWD
work=$root/build/sdk
consumer_src=$root/tests/sdk/consumer

passed=0
failed=0
skipped=0

# check NAME COMMAND...: runs one check quietly; shows its output on failure.
check() {
  local name=$1 log
  shift
  log=$(mktemp)
  if "$@" >"$log" 2>&1; then
    echo "ok   $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    tail -40 "$log" | sed 's/^/     /'
    failed=$((failed + 1))
  fi
  rm -f "$log"
}

# skip NAME COUNT: checks this machine cannot run.
skip() {
  echo "skip $1"
  skipped=$((skipped + $2))
}

# --- what an SDK must hold, and nothing else -----------------------------

# The files an installed SDK holds, relative to its prefix, sorted.
# $1: host, win32 or win64.
expected_files() {
  local exe="" header doc example
  [ "$1" != host ] && exe=.exe
  {
    echo "bin/vskarc$exe"
    for header in src/engine/include/vsk/*.hpp src/writer/include/vsk/*.hpp; do
      echo "include/vsk/${header##*/}"
    done
    echo lib/libvsk_engine.a
    echo lib/libvsk_writer.a
    printf 'lib/cmake/vsk/%s\n' vskConfig.cmake vskConfigVersion.cmake vskTargets.cmake \
      vskTargets-release.cmake VskCPack.cmake VskCPackPackage.cmake
    echo lib/pkgconfig/vsk.pc
    for doc in docs/*.md; do echo "share/doc/vsk/${doc##*/}"; done
    if [ "$1" = host ]; then
      # The Windows files VskCPack stamps setups from (from build/win32).
      echo share/vsk/windows/Setup.exe
      [ -f build/win32/bin/vsk_installer.exe ] && echo share/vsk/windows/vsk_installer.exe
    fi
    if [ "$1" != host ]; then
      echo bin/Setup.exe
      echo bin/vsk_installer.exe
      local cpu=x86_64
      [ "$1" = win32 ] && cpu=i686
      echo "lib/cmake/vsk/toolchain-mingw-$cpu.cmake"
      # Small programs: their toolchain, helper and engine.
      echo "lib/cmake/vsk/toolchain-mingw-$cpu-small.cmake"
      printf 'lib/cmake/vsk/%s\n' VskSmallProgram.cmake vsk_small_runtime.cpp \
        vskSmallTargets.cmake vskSmallTargets-minsizerel.cmake
      echo lib/small/libvsk_engine.a
      find examples/installer examples/cpack-hello -type f | while read -r example; do
        echo "share/vsk/examples/${example#examples/}"
      done
    fi
  } | LC_ALL=C sort
}

# Compares the files below $2 with the expected list for $1.
holds_exactly() {
  diff <(expected_files "$1") <(cd "$2" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
}

install_tree() {
  rm -rf "$work/$1-install"
  cmake --install "build/$1" --prefix "$work/$1-install" && holds_exactly "$1" "$work/$1-install"
}

umbrella_includes_every_engine_header() {
  local header missing=0
  for header in src/engine/include/vsk/*.hpp; do
    [ "${header##*/}" = vsk.hpp ] && continue
    grep -q "#include \"vsk/${header##*/}\"" src/engine/include/vsk/vsk.hpp ||
      { echo "vsk.hpp misses ${header##*/}"; missing=1; }
  done
  return $missing
}

# Each installed header compiles on its own, warning-free.
headers_stand_alone() {
  # shellcheck disable=SC2016 # $1 expands in the inner shell
  find "$work/host-install/include/vsk" -name '*.hpp' -printf '%f\n' |
    xargs -P2 -I{} sh -c 'echo "#include <vsk/{}>" |
      g++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I "$1" -x c++ - ||
      { echo "not self-contained: {}"; exit 1; }' sh "$work/host-install/include"
}

# --- native consumers ----------------------------------------------------

# Builds tests/sdk/consumer with CMake into $1 with the remaining arguments.
build_consumer() {
  local dir=$1
  shift
  rm -rf "$dir" && cmake -S "$consumer_src" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" &&
    cmake --build "$dir" && mkdir -p "$dir/work"
}

consumer_via_cmake() {
  build_consumer "$work/consumer-$1" -DCMAKE_PREFIX_PATH="$2" &&
    "$work/consumer-$1/sdk_consumer" "$work/consumer-$1/work"
}

# The .pc file alone: no CMake, and no vsk outside the unpacked package.
consumer_via_pkg_config() {
  local dir=$work/consumer-pkg-config cflags libs
  cflags=$(PKG_CONFIG_LIBDIR=$work/deb/usr/lib/pkgconfig PKG_CONFIG_PATH='' pkg-config --cflags vsk) &&
    libs=$(PKG_CONFIG_LIBDIR=$work/deb/usr/lib/pkgconfig PKG_CONFIG_PATH='' pkg-config --libs vsk) &&
    rm -rf "$dir" && mkdir -p "$dir/work" || return 1
  # shellcheck disable=SC2086 # the flags are words
  g++ -Wall -Wextra -Werror $cflags "$consumer_src/consumer.cpp" $libs -o "$dir/sdk_consumer" &&
    "$dir/sdk_consumer" "$dir/work"
}

# --- the Debian package --------------------------------------------------

deb_package() {
  rm -rf build/host/*.deb "$work/deb" && cpack --preset host || return 1
  local deb depends
  deb=$(ls build/host/*.deb) || return 1
  depends=$(dpkg-deb -f "$deb" Depends) && echo "Depends: $depends"
  if [ "$(dpkg-deb -f "$deb" Package)" != vsk-dev ] ||
    [[ $depends != *libc6* || $depends != *libstdc++6* ]]; then
    echo "unexpected package name or Depends"
    return 1
  fi
  dpkg-deb -x "$deb" "$work/deb" && holds_exactly host "$work/deb/usr"
}

# The packaged vskarc reads what the packaged writer wrote.
deb_vskarc_lists_consumer_archive() {
  "$work/deb/usr/bin/vskarc" list "$work/consumer-deb/work/consumer.vsk" |
    tee /dev/stderr | grep -q 'Docs\\Settings.ini'
}

# --- Windows SDKs, under Wine --------------------------------------------

zip_package() {
  rm -rf build/win32/*.zip "$work/zip" && cpack --preset win32 || return 1
  local zip
  zip=$(ls build/win32/*.zip) || return 1
  mkdir -p "$work/zip" && unzip -q "$zip" -d "$work/zip" &&
    holds_exactly win32 "$work/zip"/*/
}

# Selects Wine's 32-bit or 64-bit loader ($1: 32 or 64) and its prefix.
use_wine() {
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ "$1" = 64 ]; then
    # The `wine` wrapper would pick the 32-bit loader; keep every process
    # Wine starts (Setup.exe starts the installer) on the 64-bit one.
    wine=/usr/lib/wine/wine64
    export WINEPREFIX=$root/build/win64/wineprefix WINELOADER=/usr/lib/wine/wine64 \
      WINESERVER=/usr/lib/wine/wineserver64
  else
    wine=wine
    export WINEPREFIX=$root/build/win32/wineprefix
    unset WINELOADER WINESERVER
  fi
}

# Runs a Windows program under the selected Wine, making the prefix first
# when no test run has made it yet.
run_windows() {
  { [ -d "$WINEPREFIX" ] || "$wine" wineboot --init; } && timeout 120 "$wine" "$@"
}

# A Unix path as Wine's Z: drive sees it.
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }

# The toolchain file in SDK $1: the general one, or with $2 "-small" the one
# for small programs (installers).
toolchain_in() {
  local file
  for file in "$1"/lib/cmake/vsk/toolchain-mingw-{i686,x86_64}${2-}.cmake; do
    if [ -f "$file" ]; then echo "$file"; fi
  done
}

# $1: the SDK, $2: the build folder.
cross_build_consumer() {
  build_consumer "$2" -DCMAKE_TOOLCHAIN_FILE="$(toolchain_in "$1")"
}

consumer_runs_under_wine() {
  cross_build_consumer "$1" "$2" &&
    run_windows "$2/sdk_consumer.exe" "$(windows_path "$2/work")"
}

# The example's sources as the SDK ships them, built against that SDK.
build_example() {
  rm -rf "$2" && cmake -S "$1/share/vsk/examples/installer" -B "$2/build" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$(toolchain_in "$1" -small)" &&
    cmake --build "$2/build"
}

# The example as the installer of a setup made from the SDK's Setup.exe with
# the packaged vskarc: it must install both archives' members unchanged.
example_installs_from_setup() {
  local sdk=$1 dir=$2 vskarc=$work/deb/usr/bin/vskarc file
  build_example "$sdk" "$dir" || return 1
  mkdir -p "$dir/first/Installer" "$dir/first/Docs" "$dir/second/Data" "$dir/setup"
  cp "$dir/build/example_installer.exe" "$dir/first/Installer/Varnskell.exe"
  seq 1 3000 >"$dir/first/Docs/Readme.txt"
  head -c 70000 /dev/urandom >"$dir/second/Data/noise.bin"
  seq 1 9000 >"$dir/second/numbers.txt"
  "$vskarc" create "$dir/first.vsk" -C "$dir/first" Installer Docs &&
    "$vskarc" create "$dir/second.vsk" -C "$dir/second" Data numbers.txt &&
    "$vskarc" stamp "$sdk/bin/Setup.exe" "$dir/first.vsk" "$dir/second.vsk" \
      -o "$dir/setup/Setup.exe" || return 1
  run_windows "$dir/setup/Setup.exe" || { echo "Setup.exe failed with $?"; return 1; }
  tr -d '\r' <"$dir/setup/Installed/install-report.txt" &&
    grep -q 'Result: installed' "$dir/setup/Installed/install-report.txt" || return 1
  for file in Installer/Varnskell.exe Docs/Readme.txt; do
    cmp "$dir/first/$file" "$dir/setup/Installed/$file" || return 1
  done
  for file in Data/noise.bin numbers.txt; do
    cmp "$dir/second/$file" "$dir/setup/Installed/$file" || return 1
  done
}

# Member names outside ASCII: the .deb's vskarc and the SDK's vskarc.exe
# make the same archive from the same files, and its setup installs the
# names exactly whatever the system's code page. Under Wine's plain C
# locale, where Wine cannot create such names at all, the install is
# refused with a non-zero exit code and leaves nothing.
names_survive_every_locale() {
  local sdk=$1 dir=$2 vskarc=$work/deb/usr/bin/vskarc locale folder status
  local umlaut='Handbuch-Übersicht.txt' japanese='説明書/はじめに.txt'
  rm -rf "$dir" && mkdir -p "$dir/first/Installer" "$dir/second/説明書" || return 1
  cp "$sdk/bin/vsk_installer.exe" "$dir/first/Installer/Varnskell.exe"
  seq 1 500 >"$dir/second/$umlaut"
  seq 1 700 >"$dir/second/$japanese"
  export SOURCE_DATE_EPOCH=1700000000
  "$vskarc" create "$dir/second.vsk" -C "$dir/second" "$umlaut" "$japanese" &&
    LC_ALL=C.UTF-8 run_windows "$sdk/bin/vskarc.exe" create \
      "$(windows_path "$dir/second-windows.vsk")" \
      -C "$(windows_path "$dir/second")" "$umlaut" "$japanese" &&
    cmp "$dir/second.vsk" "$dir/second-windows.vsk" || { unset SOURCE_DATE_EPOCH; return 1; }
  unset SOURCE_DATE_EPOCH
  "$vskarc" create "$dir/first.vsk" -C "$dir/first" Installer &&
    "$vskarc" stamp "$sdk/bin/Setup.exe" "$dir/first.vsk" "$dir/second.vsk" \
      -o "$dir/Setup.exe" --version-info ProductName=Names || return 1
  for locale in en_US.UTF-8 de_DE.UTF-8 ja_JP.UTF-8 C.UTF-8 C; do
    folder=$WINEPREFIX/drive_c/vsk-names-${locale%%.*}
    rm -rf "$folder"
    # The code page is the server's: one per locale.
    "${WINESERVER:-wineserver}" -k 2>/dev/null; "${WINESERVER:-wineserver}" -w 2>/dev/null
    LC_ALL=$locale run_windows "$dir/Setup.exe" /S "/D=C:\\vsk-names-${locale%%.*}"
    status=$?
    if [ "$locale" = C ]; then
      [ "$status" -ne 0 ] && [ ! -e "$folder" ] ||
        { echo "C locale: exit $status, $(ls "$folder" 2>&1)"; return 1; }
      continue
    fi
    [ "$status" -eq 0 ] || { echo "$locale: the setup failed with $status"; return 1; }
    cmp "$dir/second/$umlaut" "$folder/$umlaut" && cmp "$dir/second/$japanese" "$folder/$japanese" ||
      { echo "$locale: installed $(cd "$folder" && find . -type f)"; return 1; }
    LC_ALL=$locale run_windows "$folder/Uninstall.exe" /S || return 1
  done
  "${WINESERVER:-wineserver}" -k 2>/dev/null; "${WINESERVER:-wineserver}" -w 2>/dev/null
  return 0
}

# Members of the components a setup's Installer\Setup.ini ($1) marks
# disabled, one a line, with "/" for "\\".
disabled_members() {
  tr -d '\r' <"$1" | awk '
    /^\[component / { disabled = 0 }
    /^flags = / && / disabled( |$)/ { disabled = 1 }
    disabled && /^member = / { sub(/^member = /, ""); gsub(/\\/, "/"); print }'
}

# The member names of archive $1 (the .deb's vskarc lists them), with "/"
# for "\\", sorted.
archive_names() {
  "$work/deb/usr/bin/vskarc" list "$1" |
    awk 'length($5) == 8 && $5 ~ /^[0-9A-F]+$/ {
      for (i = 1; i <= 5; i++) sub(/^ *[^ ]+ +/, "")
      gsub(/\\/, "/"); print }' |
    LC_ALL=C sort
}

# What VskCPack wrote into the sample's setup ($1, its build folder $2,
# the install tree $3, the sample's sources $4): the settings its CPack
# variables make, the licence, and one install tree with every component's
# files where install() put them.
cpack_sample_package_holds() {
  local setup=$1 dir=$2 tree=$3 source=$4 vskarc=$work/deb/usr/bin/vskarc line
  "$vskarc" payload "$setup" --extract 1 -o "$dir/first.vsk" &&
    "$vskarc" payload "$setup" --extract 2 -o "$dir/second.vsk" &&
    "$vskarc" extract "$dir/first.vsk" 'Installer\Setup.ini' -o "$dir/Setup.ini" &&
    "$vskarc" extract "$dir/first.vsk" 'Installer\License.txt' -o "$dir/License.txt" || return 1
  while read -r line; do
    grep -qxF "$line" "$dir/Setup.ini" ||
      { echo "Setup.ini lacks: $line"; cat "$dir/Setup.ini"; return 1; }
  done <<'EOF_SETTINGS'
identity = Hello
display_name = Hello 1.2.3
install_folder = Hello
display_icon = bin\hello.exe
license = Installer\License.txt
readme = docs\README.txt
run = bin\hello.exe
start_menu_folder = Hello
shortcut = bin\hello.exe|Hello
shortcut = bin\hello-config.exe|Hello Settings
desktop_shortcut = bin\hello.exe|Hello
modify_path = bin
[component experimental]
flags = disabled
member = plugins\plugin-reverse.dll
member = docs\Handbuch-Übersicht.txt
member = docs\はじめに.txt
EOF_SETTINGS
  cmp "$dir/License.txt" "$source/LICENSE.txt" || return 1
  [ "$(disabled_members "$dir/Setup.ini")" = plugins/plugin-reverse.dll ] ||
    { echo "disabled members: $(disabled_members "$dir/Setup.ini")"; return 1; }
  diff <(archive_names "$dir/second.vsk") <(cd "$tree" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
}

# The sample CMake project as the SDK ships it, cross-built against that
# SDK and packed by `cpack -G External` (VskCPack) with the .deb's vskarc,
# the SDK's Setup.exe and its reference installer. The setup must hold the
# settings and the one install tree VskCPack makes; `Setup.exe /S /D=` must
# install the files of every component not disabled by default unchanged,
# and `Uninstall.exe /S` remove them again.
cpack_sample_installs() {
  local sdk=$1 dir=$2 file
  rm -rf "$dir" && mkdir -p "$dir" || return 1
  PATH=$work/deb/usr/bin:$PATH cmake -S "$sdk/share/vsk/examples/cpack-hello" -B "$dir/build" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$(toolchain_in "$sdk")" &&
    cmake --build "$dir/build" &&
    (cd "$dir/build" && PATH=$work/deb/usr/bin:$PATH cpack -G External) &&
    cmake --install "$dir/build" --prefix "$dir/tree" || return 1
  local setup=$dir/build/Hello-1.2.3-win32.exe
  cpack_sample_package_holds "$setup" "$dir" "$dir/tree" "$sdk/share/vsk/examples/cpack-hello" ||
    return 1
  # The files installed by default: all but the disabled components'.
  # (Which files an installer that reads no Installer\Setup.ini adds
  # beyond these is not checked here.)
  (cd "$dir/tree" && find . -type f | sed 's|^\./||') | LC_ALL=C sort |
    comm -23 - <(disabled_members "$dir/Setup.ini" | LC_ALL=C sort) >"$dir/default-files"
  # Into a folder on drive C:, as on Windows: the reference installer
  # refuses an install folder on Wine's Z: drive (the Unix root, which
  # Windows has no counterpart of).
  local installed="$WINEPREFIX/drive_c/vsk-cpack-sample"
  rm -rf "$installed"
  run_windows "$setup" /S '/D=C:\vsk-cpack-sample' ||
    { echo "the setup failed with $?"; return 1; }
  while read -r file; do
    cmp "$dir/tree/$file" "$installed/$file" || return 1
  done <"$dir/default-files"
  [ -f "$installed/Uninstall.exe" ] || { echo "no Uninstall.exe"; return 1; }
  run_windows "$installed/Uninstall.exe" /S || { echo "Uninstall.exe failed with $?"; return 1; }
  (cd "$dir/tree" && find . -type f) | while read -r file; do
    [ ! -e "$installed/$file" ] || { echo "$file stayed"; exit 1; }
  done
}

# The setup cpack_sample_installs made ($1: its folder), installed through
# its wizard with the keyboard on a virtual display, in a Wine prefix of its
# own (a server started without a display draws no windows): the files of
# the default components, the links, PATH and the uninstall key
# (tests/sdk/walk_cpack_sample.sh; its screenshots in $1/walk).
walk_cpack_sample() {
  WINEPREFIX="$1/walk-prefix" bash "$root/tests/sdk/walk_cpack_sample.sh" "$wine" \
    "$1/build/Hello-1.2.3-win32.exe" "$1/walk"
}

# A product moving from CPack's NSIS generator: the sample packed by both
# generators from one build (tests/cpack/nsis_sample.sh), the NSIS setup
# installed first, then ours, which names the NSIS key to migrate from.
# Ours must leave the NSIS install uninstalled and its own in its place.
# $1: the SDK, $2: the work folder, $3: "64" for the NSIS setup made for
# 64-bit Windows (where 32-bit programs cannot run).
migrates_from_cpack_nsis() {
  local sdk=$1 dir=$2 nsis=Hello-1.2.3-nsis${3-}.exe key value waited
  local old=$WINEPREFIX/drive_c/vsk-migrate-nsis
  key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Hello'
  bash "$root/tests/cpack/nsis_sample.sh" "$sdk" "$dir" "$work/deb/usr/bin" >/dev/null || return 1
  # From a machine without the product (an earlier failed run may have
  # left either install).
  run_windows reg delete "$key" /f >/dev/null 2>&1
  rm -rf "$old" "$WINEPREFIX/drive_c/Program Files/Hello" "$WINEPREFIX/drive_c/Program Files (x86)/Hello"
  # NSIS takes /D= last and unquoted.
  run_windows "$dir/$nsis" /S '/D=C:\vsk-migrate-nsis' || { echo "NSIS setup: $?"; return 1; }
  [ -f "$old/bin/hello.exe" ] || { echo "the NSIS setup installed nothing"; return 1; }
  run_windows "$dir/Hello-1.2.3-vsk.exe" /S || { echo "our setup failed with $?"; return 1; }
  # An NSIS uninstaller finishes from a copy of itself, a moment later.
  for waited in 1 2 3 4 5 6 7 8 9 10; do
    [ -e "$old/bin/hello.exe" ] || break
    sleep 1
  done
  [ ! -e "$old/bin/hello.exe" ] || { echo "the NSIS install stayed after ${waited} s"; return 1; }
  # Ours, in Program Files (x86) for a 32-bit installer on 64-bit Windows.
  value=$(run_windows reg query "$key" /v UninstallString | tr -d '\r' |
    sed -nE 's/.*REG_SZ +"?([^"]*)"?.*/\1/p')
  case $value in
    'C:\Program Files'*'\Hello\Uninstall.exe') ;;
    *) echo "the key is not ours: $value"; return 1 ;;
  esac
  run_windows "$value" /S || { echo "our Uninstall.exe failed with $?"; return 1; }
  ! run_windows reg query "$key" >/dev/null 2>&1 || { echo "the key stayed"; return 1; }
}

mkdir -p "$work"
check "cmake --install host holds exactly the SDK" install_tree host
check "cmake --install win32 holds exactly the SDK" install_tree win32
check "vsk/vsk.hpp includes every engine header" umbrella_includes_every_engine_header
check "every installed header compiles on its own" headers_stand_alone
check "consumer via find_package, install tree" consumer_via_cmake install "$work/host-install"
check "cpack --preset host: vsk-dev .deb" deb_package
check "consumer via find_package, unpacked .deb" consumer_via_cmake deb "$work/deb/usr"
check "consumer via pkg-config, unpacked .deb" consumer_via_pkg_config
check "vskarc from the .deb lists the consumer's archive" deb_vskarc_lists_consumer_archive
check "cpack --preset win32: Windows SDK .zip" zip_package
zip_sdk=$(echo "$work"/zip/*)

if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  use_wine 32
  check "consumer cross-built against the zip runs under Wine" \
    consumer_runs_under_wine "$zip_sdk" "$work/consumer-win32"
  check "example installer from the zip installs a setup under Wine" \
    example_installs_from_setup "$zip_sdk" "$work/example-win32"
  check "cpack -G External packs the zip's sample project, whose setup installs it" \
    cpack_sample_installs "$zip_sdk" "$work/cpack-win32"
  check "the cpack sample's setup walked through its wizard with the keyboard" \
    walk_cpack_sample "$work/cpack-win32"
  check "names: one archive from vskarc and vskarc.exe, installed exactly in every locale" \
    names_survive_every_locale "$zip_sdk" "$work/names-win32"
  check "migration: our setup replaces a CPack NSIS setup's install" \
    migrates_from_cpack_nsis "$zip_sdk" "$work/migrate-win32"
else
  # This machine cannot run 32-bit programs (the kernel's 32-bit emulation
  # is off): the zip's programs are built but not run, and the same runs
  # happen under 64-bit Wine against the win64 build's install tree.
  check "consumer cross-builds against the zip" cross_build_consumer "$zip_sdk" \
    "$work/consumer-win32"
  check "example installer cross-builds against the zip" build_example "$zip_sdk" \
    "$work/example-win32"
  skip "consumer and example installer from the zip under Wine (no 32-bit programs here)" 2
  use_wine 64
  check "cmake --install win64 holds exactly the SDK" install_tree win64
  check "consumer cross-built against the win64 install runs under Wine" \
    consumer_runs_under_wine "$work/win64-install" "$work/consumer-win64"
  check "example installer against the win64 install installs a setup under Wine" \
    example_installs_from_setup "$work/win64-install" "$work/example-win64"
  check "cpack -G External packs the win64 install's sample project, whose setup installs it" \
    cpack_sample_installs "$work/win64-install" "$work/cpack-win64"
  check "the cpack sample's setup walked through its wizard with the keyboard" \
    walk_cpack_sample "$work/cpack-win64"
  check "names: one archive from vskarc and vskarc.exe, installed exactly in every locale" \
    names_survive_every_locale "$work/win64-install" "$work/names-win64"
  check "migration: our setup replaces a CPack NSIS setup's install" \
    migrates_from_cpack_nsis "$work/win64-install" "$work/migrate-win64" 64
fi

echo "sdk: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
