#!/usr/bin/env bash
# fuzz/run.sh TARGET SECONDS [libFuzzer options...]
# Runs one fuzz target for SECONDS over its seed corpus (made by the
# project's writer and encoders) and a working corpus that grows across runs
# (fuzz/corpus-run/TARGET, not tracked). Builds the fuzz preset when needed.
# Targets: archive_walk decode_lh5 decode_lzh1 decode_lzma decode_rle differential_lh5
#          differential_lzh1 differential_lzma payload_locator payload_tools roundtrip_lh5
#          roundtrip_lzh1 roundtrip_lzma roundtrip_rle roundtrip_writer
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
  sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
target=$1
seconds=$2
shift 2

build=build/fuzz
if [ ! -x "$build/bin/fuzz_$target" ] || [ ! -x "$build/bin/make_seeds" ]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz >/dev/null
fi
seeds="$build/seeds"
[ -d "$seeds/$target" ] || "$build/bin/make_seeds" "$seeds"
work="fuzz/corpus-run/$target"
mkdir -p "$work"

options=(-max_total_time="$seconds" -dict=fuzz/vsk.dict -timeout=10 -rss_limit_mb=2048
         -print_final_stats=1 -artifact_prefix="$work-")
# The locator reads 16384-byte chunks: let inputs cross a few borders.
[ "$target" = payload_locator ] && options+=(-max_len=50000)
case "$target" in decode_lh5 | decode_lzh1 | differential_lh5 | differential_lzh1) options+=(-max_len=80000) ;; esac
# LZMA2: a few chunks (packed chunks hold up to 64 KiB).
case "$target" in decode_lzma | differential_lzma) options+=(-max_len=20000) ;; esac
# Round trips: long enough to wrap the encoders' windows and cross the
# pipeline's 8192-byte buffers, short enough for many runs a second (the
# targets cap their input at 32 KiB).
case "$target" in roundtrip_*) options+=(-max_len=20000) ;; esac

"$build/bin/fuzz_$target" "${options[@]}" "$@" "$work" "$seeds/$target" fuzz/regressions/"$target"
