#!/usr/bin/env bash
# The SDK as its users get it. Installs the host and win32 builds with
# `cmake --install`, makes both packages with `cpack --preset`, unpacks them
# and builds programs against each using nothing but what they hold:
# tests/sdk/consumer natively (CMake and pkg-config) against the install tree
# and the .deb; the same consumer and the example installer cross-built
# against the Windows zip and run under Wine, the example inside a setup made
# from the zip's Setup.exe.
#
# Needs finished host and win32 builds. Prints one line per check, then
# "sdk: N passed, M failed"; exits 1 when a check failed.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
root=$PWD
work=$root/build/sdk
consumer_src=$root/tests/sdk/consumer
export WINEPREFIX=$root/build/win32/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

passed=0
failed=0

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

# --- what an SDK must hold, and nothing else -----------------------------

# The files an installed SDK holds, relative to its prefix, sorted.
# $1: host or win32.
expected_files() {
  local exe="" header doc example
  [ "$1" = win32 ] && exe=.exe
  {
    echo "bin/vskarc$exe"
    for header in src/engine/include/vsk/*.hpp src/writer/include/vsk/*.hpp; do
      echo "include/vsk/${header##*/}"
    done
    echo lib/libvsk_engine.a
    echo lib/libvsk_writer.a
    printf 'lib/cmake/vsk/%s\n' vskConfig.cmake vskConfigVersion.cmake vskTargets.cmake \
      vskTargets-release.cmake
    echo lib/pkgconfig/vsk.pc
    for doc in docs/*.md; do echo "share/doc/vsk/${doc##*/}"; done
    if [ "$1" = win32 ]; then
      echo bin/Setup.exe
      echo lib/cmake/vsk/toolchain-mingw-i686.cmake
      find examples/installer -type f | while read -r example; do
        echo "share/vsk/examples/installer/${example#examples/installer/}"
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
  rm -f build/host/*.deb && cpack --preset host || return 1
  local deb depends
  deb=$(ls build/host/*.deb) || return 1
  depends=$(dpkg-deb -f "$deb" Depends) && echo "Depends: $depends"
  if [ "$(dpkg-deb -f "$deb" Package)" != vsk-dev ] ||
    [[ $depends != *libc6* || $depends != *libstdc++6* ]]; then
    echo "unexpected package name or Depends"
    return 1
  fi
  rm -rf "$work/deb" && dpkg-deb -x "$deb" "$work/deb" && holds_exactly host "$work/deb/usr"
}

# The packaged vskarc reads what the packaged writer wrote.
deb_vskarc_lists_consumer_archive() {
  "$work/deb/usr/bin/vskarc" list "$work/consumer-deb/work/consumer.vsk" |
    tee /dev/stderr | grep -q 'Docs\\Settings.ini'
}

# --- the Windows zip, under Wine ----------------------------------------

zip_package() {
  rm -f build/win32/*.zip && cpack --preset win32 || return 1
  local zip
  zip=$(ls build/win32/*.zip) || return 1
  rm -rf "$work/zip" && mkdir -p "$work/zip" && unzip -q "$zip" -d "$work/zip" &&
    holds_exactly win32 "$work/zip"/*/
}

zip_sdk() { echo "$work"/zip/*/; }

# A Unix path as Wine's Z: drive sees it.
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }

ensure_wine_prefix() {
  [ -d "$WINEPREFIX" ] || wineboot --init
}

consumer_cross_built_runs_under_wine() {
  local sdk dir=$work/consumer-win32
  sdk=$(zip_sdk)
  build_consumer "$dir" -DCMAKE_TOOLCHAIN_FILE="$sdk/lib/cmake/vsk/toolchain-mingw-i686.cmake" &&
    ensure_wine_prefix &&
    timeout 120 wine "$dir/sdk_consumer.exe" "$(windows_path "$dir/work")"
}

# The example from the zip, built against the zip, as the installer of a
# setup made from the zip's Setup.exe: it must install both archives.
example_installs_from_zip_setup() {
  local sdk dir=$work/example-setup vskarc=$work/deb/usr/bin/vskarc file
  sdk=$(zip_sdk)
  rm -rf "$dir" && mkdir -p "$dir/first/Installer" "$dir/first/Docs" "$dir/second/Data" "$dir/setup"
  cmake -S "$sdk/share/vsk/examples/installer" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$sdk/lib/cmake/vsk/toolchain-mingw-i686.cmake" &&
    cmake --build "$dir/build" || return 1
  cp "$dir/build/example_installer.exe" "$dir/first/Installer/Varnskell.exe"
  seq 1 3000 >"$dir/first/Docs/Readme.txt"
  head -c 70000 /dev/urandom >"$dir/second/Data/noise.bin"
  seq 1 9000 >"$dir/second/numbers.txt"
  "$vskarc" create "$dir/first.vsk" -C "$dir/first" Installer Docs &&
    "$vskarc" create "$dir/second.vsk" -C "$dir/second" Data numbers.txt &&
    "$vskarc" stamp "$sdk/bin/Setup.exe" "$dir/first.vsk" "$dir/second.vsk" \
      -o "$dir/setup/Setup.exe" && ensure_wine_prefix || return 1
  timeout 120 wine "$dir/setup/Setup.exe" || { echo "Setup.exe failed with $?"; return 1; }
  tr -d '\r' <"$dir/setup/Installed/install-report.txt" &&
    grep -q 'Result: installed' "$dir/setup/Installed/install-report.txt" || return 1
  for file in Installer/Varnskell.exe Docs/Readme.txt; do
    cmp "$dir/first/$file" "$dir/setup/Installed/$file" || return 1
  done
  for file in Data/noise.bin numbers.txt; do
    cmp "$dir/second/$file" "$dir/setup/Installed/$file" || return 1
  done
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
check "consumer cross-built against the zip runs under Wine" consumer_cross_built_runs_under_wine
check "example installer from the zip installs a setup under Wine" example_installs_from_zip_setup

echo "sdk: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
