#!/usr/bin/env bash
# Builds Setup.exe twice from this source tree, each time from a copy of
# the tree in a folder of its own, with a build folder of its own, at
# another time and in another time zone, and compares the two byte for
# byte. Vendors sign the stub the source makes: a build that puts its folder,
# its date or its clock into Setup.exe would make that unverifiable.
# Only the launcher's stub sub-build (VSK_LAUNCHER_STUB) is built, with -j2.
# Exits 0 when the two are identical, 1 (with the differing bytes) when not.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d "${TMPDIR:-/tmp}/vsk-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

# build_stub <folder> <time zone>: a copy of the tree in <folder>/source,
# built in <folder>/build; Setup.exe lands in <folder>/bin.
build_stub() {
  local folder=$1 zone=$2
  mkdir -p "$folder/source"
  tar -C "$root" --exclude=./build --exclude=./.git --exclude=./fuzz/corpus-run -cf - . |
    tar -C "$folder/source" -xf - || return 1
  TZ=$zone cmake -S "$folder/source" -B "$folder/build" \
    -DCMAKE_TOOLCHAIN_FILE="$folder/source/cmake/toolchain-mingw-stub.cmake" \
    -DVSK_STUB_PROCESSOR=i686 -DVSK_LAUNCHER_STUB=ON -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DVSK_RUNTIME_OUTPUT_DIRECTORY="$folder/bin" >"$folder/log" 2>&1 &&
    TZ=$zone nice -n 10 cmake --build "$folder/build" -j2 --target Setup >>"$folder/log" 2>&1 ||
    { tail -30 "$folder/log"; return 1; }
}

echo "reproducible: building Setup.exe in $work/first"
build_stub "$work/first" UTC || { echo "reproducible: FAILED (first build)"; exit 1; }
# The PE time stamp counts seconds: make sure the clock has moved on.
sleep 2
echo "reproducible: building Setup.exe in $work/second-build"
build_stub "$work/second-build" Asia/Tokyo || { echo "reproducible: FAILED (second build)"; exit 1; }

first="$work/first/bin/Setup.exe"
second="$work/second-build/bin/Setup.exe"
if cmp -s "$first" "$second"; then
  echo "reproducible: Setup.exe identical ($(stat -c %s "$first") bytes, sha256 $(sha256sum "$first" | cut -c1-16)...)"
  exit 0
fi
echo "reproducible: FAILED: the two builds of Setup.exe differ" >&2
echo "  $(stat -c %s "$first") and $(stat -c %s "$second") bytes; first differing bytes (offset, octal values):" >&2
cmp -l "$first" "$second" | head -20 >&2
exit 1
