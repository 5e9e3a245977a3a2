#!/usr/bin/env bash
# The cpack sample (examples/cpack-hello) packed twice from one build: by
# CPack's own NSIS generator (makensis, Debian's nsis package) and by
# VskCPack, for the migration test (a product first installed by the NSIS
# setup, then by ours) and for the side-by-side figures in docs/sdk.md.
#
#   tests/cpack/nsis_sample.sh SDK OUT [VSKARC_DIR]
#
# SDK: a Windows SDK install tree (its toolchain file, VskCPack, Setup.exe
# and vsk_installer.exe; build/sdk/win64-install after tests/sdk/run.sh, or
# `cmake --install build/win64 --prefix <dir>`). VSKARC_DIR: the folder of
# the host's vskarc (default: the one on the PATH). Leaves in OUT:
# Hello-1.2.3-nsis.exe (32-bit, as CPack makes it), Hello-1.2.3-nsis64.exe
# (the same for 64-bit Windows), Hello-1.2.3-vsk.exe, the install tree (tree/) and
# sizes.txt (each setup's size in bytes and the tree's file count and bytes).
# Exits non-zero, saying why, when a step fails.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 SDK OUT [VSKARC_DIR]" >&2
  exit 2
fi
sdk=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
[ $# -ge 3 ] && PATH=$(cd "$3" && pwd):$PATH
command -v makensis >/dev/null || { echo "makensis is missing: apt-get install nsis" >&2; exit 1; }
command -v vskarc >/dev/null || { echo "no vskarc on the PATH: give VSKARC_DIR" >&2; exit 1; }
toolchain=""
for file in "$sdk"/lib/cmake/vsk/toolchain-mingw-{i686,x86_64}.cmake; do
  if [ -f "$file" ]; then toolchain=$file; fi
done
[ -n "$toolchain" ] || { echo "$sdk holds no toolchain file: not a Windows SDK" >&2; exit 1; }
source=$(cd "$(dirname "$0")/../../examples/cpack-hello" && pwd)

build=$out/build
rm -rf "$build" "$out/tree"
# Ours names the NSIS setup's uninstall key (the sample's
# CPACK_PACKAGE_INSTALL_REGISTRY_KEY, which is also its identity) as the one
# to migrate from; CPack's NSIS generator ignores CPACK_VSK_ variables.
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_PREFIX_PATH="$sdk" -DCPACK_VSK_MIGRATE_UNINSTALL_KEY=Hello >"$out/configure.log"
cmake --build "$build" -j2 >"$out/build.log"
cmake --install "$build" --prefix "$out/tree" >/dev/null
# Both generators write Hello-1.2.3-win32.exe: each is renamed at once.
(cd "$build" && cpack -G NSIS >"$out/nsis.log") ||
  { tail -20 "$build"/_CPack_Packages/*/NSIS/NSISOutput.log >&2; exit 1; }
mv "$build/Hello-1.2.3-win32.exe" "$out/Hello-1.2.3-nsis.exe"
# CPack's NSIS generators make 32-bit setups only; the same script for
# makensis's 64-bit stub runs where 32-bit programs cannot (64-bit Wine).
nsis_dir=$(dirname "$(ls "$build"/_CPack_Packages/*/NSIS/project.nsi)")
(cd "$nsis_dir" && makensis "-XTarget amd64-unicode" project.nsi >"$out/nsis64.log")
mv "$nsis_dir/Hello-1.2.3-win32.exe" "$out/Hello-1.2.3-nsis64.exe"
(cd "$build" && cpack -G External >"$out/vsk.log")
mv "$build/Hello-1.2.3-win32.exe" "$out/Hello-1.2.3-vsk.exe"

{
  echo "nsis setup bytes: $(stat -c %s "$out/Hello-1.2.3-nsis.exe")"
  echo "nsis64 setup bytes: $(stat -c %s "$out/Hello-1.2.3-nsis64.exe")"
  echo "vsk setup bytes: $(stat -c %s "$out/Hello-1.2.3-vsk.exe")"
  echo "install tree files: $(find "$out/tree" -type f | wc -l)"
  echo "install tree bytes: $(find "$out/tree" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')"
} | tee "$out/sizes.txt"
