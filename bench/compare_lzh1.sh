#!/usr/bin/env bash
# Decodes one LZH1 stream with vskarc and with lhasa, side by side, and
# prints the median times; the last line is `lzh1 ours/lhasa: X.XX`.
#
# usage: bench/compare_lzh1.sh [VSKARC] [WORKDIR]
#   VSKARC   vskarc to measure (default: build/host/bin/vskarc). make_corpus
#            and lzh1_to_lha are taken from the same directory, or built there.
#   WORKDIR  where the corpus and its archives live (default:
#            build/bench-compare); reused while the corpus is unchanged.
#
# No tool at hand writes -lh1-, so our encoder compresses the 16 MiB mixed
# corpus once and lzh1_to_lha stores that one stream twice: as the -lh1-
# member of an LHA archive for lhasa and as the LZH1 member of an archive of
# ours, so both decode the very same bit stream (the -lh1- method and ours
# agree in every detail: window, initial fill, codes). Each tool's output is
# checked against the corpus first. hyperfine then runs ROUNDS rounds of
# RUNS runs of each tool (after a warmup run), so the tools take turns; the
# median is over all runs of a tool. The figures also go to WORKDIR/lzh1.md
# (a Markdown table). The path of VSKARC must not contain blanks.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
vskarc=$(realpath "${1:-$root/build/host/bin/vskarc}")
work=${2:-$root/build/bench-compare}
rounds=${ROUNDS:-3}  # environment: ROUNDS and RUNS set the repetitions
runs=${RUNS:-5}
bindir=$(dirname "$vskarc")

need() {
  command -v "$1" >/dev/null || { echo "compare_lzh1.sh: $1 is not installed ($2)" >&2; exit 1; }
}
need lhasa lhasa
need hyperfine hyperfine
need python3 python3
[[ -x $vskarc ]] || { echo "compare_lzh1.sh: no vskarc at $vskarc" >&2; exit 1; }

for tool in make_corpus lzh1_to_lha; do
  if [[ ! -x $bindir/$tool ]]; then
    cmake --build "$(dirname "$bindir")" --target "$tool" >/dev/null
  fi
done

mkdir -p "$work"
cd "$work"
"$bindir/make_corpus" corpus.new 16
if cmp -s corpus.new corpus.bin && [[ -s lzh1.lzh && -s lzh1.vsk ]]; then
  rm corpus.new
else
  mv corpus.new corpus.bin
  "$bindir/lzh1_to_lha" corpus.bin lzh1.lzh lzh1.vsk corpus.bin
fi

ours="$vskarc extract lzh1.vsk corpus.bin --no-progress -o /dev/null"
peer="lhasa -pq lzh1.lzh"

# Both must give back the corpus before their time counts.
"$vskarc" extract lzh1.vsk corpus.bin --no-progress -o check.out
cmp -s check.out corpus.bin || { echo "compare_lzh1.sh: vskarc output differs" >&2; exit 1; }
rm -f check.out
$peer 2>/dev/null | cmp -s - corpus.bin || { echo "compare_lzh1.sh: lhasa output differs" >&2; exit 1; }

# -N: no shell in between, so only the tools' own time counts.
for round in $(seq 1 "$rounds"); do
  hyperfine -N --style none --warmup 1 --runs "$runs" -n vskarc "$ours" -n lhasa "$peer" \
    --export-json "lzh1-round$round.json" >/dev/null 2>>hyperfine.log
done

python3 - "$rounds" "$(stat -c %s corpus.bin)" "$(stat -c %s lzh1.lzh)" <<'PY'
import json, statistics, sys
rounds, size, packed = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
times = {}
for r in range(1, rounds + 1):
    for result in json.load(open(f"lzh1-round{r}.json"))["results"]:
        times.setdefault(result["command"], []).extend(result["times"])
medians = {tool: statistics.median(t) for tool, t in times.items()}
ours = medians["vskarc"]
runs = len(times["vskarc"])
print(f"corpus {size / 2**20:.0f} MiB, LZH1 stream {packed / 2**20:.2f} MiB (our encoder); "
      f"{runs} runs per tool in {rounds} rounds")
print(f"{'tool':8} {'median ms':>10} {'MB/s':>8} {'time / ours':>12}")
for tool, median in medians.items():
    print(f"{tool:8} {median * 1000:10.1f} {size / median / 1e6:8.1f} {median / ours:12.2f}")
with open("lzh1.md", "w") as md:
    md.write(f"LZH1 (-lh1-) decode of a {size / 2**20:.0f} MiB corpus ({packed / 2**20:.2f} MiB "
             f"stream from our encoder), median of {runs} runs\n\n")
    md.write("| tool | median ms | MB/s | time / ours |\n|---|---:|---:|---:|\n")
    for tool, median in medians.items():
        md.write(f"| {tool} | {median * 1000:.1f} | {size / median / 1e6:.1f} | "
                 f"{median / ours:.2f} |\n")
print(f"lzh1 ours/lhasa: {ours / medians['lhasa']:.2f}")
PY
