#!/usr/bin/env bash
# Measures vskarc against Debian's LHA tools, side by side on one machine:
#   decode  LH5 decoding of one stream by vskarc, lhasa, bsdtar and 7zz;
#   lzh1    LZH1 (-lh1-) decoding of one stream by vskarc and lhasa;
#   create  archive creation at every level against jlha ao5 (time, size);
#   busy    LH5 decoding into a file by vskarc and lhasa while three
#           CPU-bound processes keep the cores busy;
# and the LZMA method against NSIS, 7-Zip and xz on an application corpus
# (bench/app_corpus.py: 41 of Wine's x86 DLLs in bin/, 1,500 of Debian's
# documents in doc/, about 39 MB; made from this machine's own packages):
#   size        bytes of vskarc's data archive and of the whole stamped
#               setup, of NSIS 3 setups (solid lzma with a 64 MiB dictionary,
#               and lzma per file), of 7zz a -mx9, of xz -9e per file
#               (summed) and of xz -9e solid (a tar of the DLLs through the
#               x86 filter, a tar of the documents), relative to NSIS solid;
#   lzmadecode  vskarc test of the data archive against xz -t of the two
#               solid .tar.xz and 7zz t of its archive;
#   start       how long Setup.exe takes to start its installer: setups of
#               the same launcher with 1 MB and with 300 MB of stored data
#               in the second block, their installer a probe that ends at
#               once, run side by side under Wine (the 32-bit loader, or the
#               64-bit one with the win64 build where 32-bit programs cannot
#               run); OLD_SETUP names another launcher to run beside it;
#   e2e         under 32-bit Wine, the stamped setup (the example installer
#               installs into Installed\ beside it) against the NSIS setups
#               run with /S /D=, from start to exit, every installed file
#               checked; and the peak memory of vskarc create and test.
# Every tool's output is checked before its time counts. hyperfine runs
# ROUNDS rounds of RUNS runs of every command (after a warmup run), so the
# commands take turns; medians are over all runs of a command.
#
# usage: bench/compare.sh [VSKARC] [WORKDIR]
#   VSKARC   vskarc to measure (default: build/host/bin/vskarc). make_corpus,
#            lzh_to_vsk and lzh1_to_lha are taken from the same directory, or
#            built there.
#   WORKDIR  where corpora, archives and results go (default:
#            build/bench-compare); reused while the corpus is unchanged.
# Environment: ROUNDS, RUNS (decoding; defaults 3 and 5), CREATE_RUNS
# (creation runs per round; default 2), PARTS (default "decode lzh1
# create busy"; the LZMA parts run on request, e.g. PARTS=size or
# PARTS="size lzmadecode e2e": they need nsis, xz-utils, time and Wine
# able to run 32-bit programs, and take about 8 minutes together on a
# busy 2-core machine the first time, 5 once the peers' archives are made).
# For the LZMA parts: METHOD (vskarc create --method; default lzma),
# SETUP and INSTALLER (the launcher and the example installer; default
# build/win32/bin/Setup.exe and example_installer.exe, built there when
# missing), E2E_RUNS (setup runs per round; default 3), MEM_RUNS (runs
# per peak-memory figure; default 3), WINEPREFIX (default
# build/win32/wineprefix, as the main job).
#
# Results: WORKDIR/<part>.md (Markdown table), WORKDIR/<part>.svg (chart)
# and WORKDIR/summary.md (all tables, with the date and the machine). The
# paths of VSKARC and WORKDIR must not contain blanks (NSIS's /D= takes
# none).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
vskarc=$(realpath "${1:-$root/build/host/bin/vskarc}")
work=${2:-$root/build/bench-compare}
rounds=${ROUNDS:-3}
runs=${RUNS:-5}
create_runs=${CREATE_RUNS:-2}
parts=${PARTS:-decode lzh1 create busy}
method=${METHOD:-lzma}
setup_stub=${SETUP:-$root/build/win32/bin/Setup.exe}
installer=${INSTALLER:-$root/build/win32/bin/example_installer.exe}
e2e_runs=${E2E_RUNS:-3}
mem_runs=${MEM_RUNS:-3}
bindir=$(dirname "$vskarc")
report="python3 $root/bench/report.py"

need() {
  command -v "$1" >/dev/null || { echo "compare.sh: $1 is not installed ($2)" >&2; exit 1; }
}
need jlha jlha-utils
need lhasa lhasa
need bsdtar libarchive-tools
need 7zz 7zip
need hyperfine hyperfine
need python3 python3
[[ -x $vskarc ]] || { echo "compare.sh: no vskarc at $vskarc" >&2; exit 1; }

for tool in make_corpus lzh_to_vsk lzh1_to_lha; do
  if [[ ! -x $bindir/$tool ]]; then
    cmake --build "$(dirname "$bindir")" --target "$tool" >/dev/null
  fi
done

mkdir -p "$work"
cd "$work"

# hyperfine ROUNDS times over name/command pairs; results in $1-round<N>.json.
time_commands() {
  local prefix=$1 count=$2
  shift 2
  rm -f "$prefix"-round*.json
  for round in $(seq 1 "$rounds"); do
    # -N: no shell in between, so only the tools' own time counts.
    hyperfine -N --style none --warmup 1 --runs "$count" "$@" \
      --export-json "$prefix-round$round.json" >/dev/null 2>>hyperfine.log
  done
}

# Writes the corpus of $1 MiB to $2 unless it is already there, unchanged,
# so that files made from it stay newer than it while they are valid.
make_corpus() {
  "$bindir/make_corpus" "$2.new" "$1"
  if cmp -s "$2.new" "$2"; then
    rm "$2.new"
  else
    mv "$2.new" "$2"
  fi
}

# The corpus of $1 MiB in $2.bin, compressed by jlha ao5 into $2.lzh; its
# -lh5- data goes unchanged into $2.vsk, an archive of ours, so every tool
# decodes the very same bit stream.
lzh_corpus() {
  make_corpus "$1" "$2.bin"
  if [[ ! $2.lzh -nt $2.bin ]]; then
    rm -f "$2.lzh"
    jlha ao5q "$2.lzh" "$2.bin"
  fi
  "$bindir/lzh_to_vsk" "$2.lzh" "$2.bin" "$2.vsk" "$2.bin"
}

part_decode() {
  lzh_corpus 16 corpus

  declare -A commands=(
    [vskarc]="$vskarc extract corpus.vsk corpus.bin --no-progress"
    [lhasa]="lhasa -pq corpus.lzh"
    [bsdtar]="bsdtar -xOf corpus.lzh"
    [7zz]="7zz e -so corpus.lzh"
  )
  # Every tool writes to its standard output, which hyperfine discards.
  for tool in vskarc lhasa bsdtar 7zz; do
    bash -c "${commands[$tool]}" 2>/dev/null | cmp -s - corpus.bin ||
      { echo "compare.sh: $tool output differs" >&2; exit 1; }
  done
  local args=()
  for tool in vskarc lhasa bsdtar 7zz; do args+=(-n "$tool" "${commands[$tool]}"); done
  time_commands decode "$runs" "${args[@]}"
  $report throughput decode \
    "LH5 decode, 16 MiB corpus ($(stat -c %s corpus.lzh) bytes of -lh5- from jlha ao5)" \
    "$(stat -c %s corpus.bin)" vskarc decode-round*.json
}

# No tool at hand writes -lh1-, so our encoder compresses the 16 MiB corpus
# once and lzh1_to_lha stores that one stream twice: as the -lh1- member of
# an LHA archive for lhasa and as the LZH1 member of an archive of ours (the
# two formats agree in every detail: window, initial fill, codes).
part_lzh1() {
  make_corpus 16 corpus.bin
  if [[ ! lzh1.lzh -nt corpus.bin || ! lzh1.vsk -nt corpus.bin ]]; then
    "$bindir/lzh1_to_lha" corpus.bin lzh1.lzh lzh1.vsk corpus.bin
  fi
  local ours="$vskarc extract lzh1.vsk corpus.bin --no-progress"
  local peer="lhasa -pq lzh1.lzh"
  $ours | cmp -s - corpus.bin || { echo "compare.sh: vskarc output differs" >&2; exit 1; }
  $peer 2>/dev/null | cmp -s - corpus.bin ||
    { echo "compare.sh: lhasa output differs" >&2; exit 1; }
  time_commands lzh1 "$runs" -n vskarc "$ours" -n lhasa "$peer"
  $report throughput lzh1 \
    "LZH1 (-lh1-) decode, 16 MiB corpus ($(stat -c %s lzh1.lzh) bytes, our encoder)" \
    "$(stat -c %s corpus.bin)" vskarc lzh1-round*.json
}

# 32 MiB of the mixed corpus as 8 files of 4 MiB, packed by jlha ao5 and by
# vskarc at every level (all cores), and at levels 1 and 6 on one core.
part_create() {
  make_corpus 32 create.bin
  rm -rf create && mkdir create
  (cd create && split -b 4M -d ../create.bin part)
  local files=(create/part*)
  # Each command starts from no archive (jlha would otherwise update one).
  local args=(-n jlha "jlha ao5q out-jlha.lzh ${files[*]}" --prepare "rm -f out-jlha.lzh")
  local names=(jlha)
  for level in 1 2 3 4 5 6 7 8 9; do
    names+=("level $level")
    args+=(-n "level $level" --prepare "rm -f out-$level.vsk"
           "$vskarc create out-$level.vsk ${files[*]} --level $level --no-progress")
  done
  # One core, like jlha.
  for level in 1 6; do
    names+=("level $level -j1")
    args+=(-n "level $level -j1" --prepare "rm -f out-${level}j1.vsk"
           "$vskarc create out-${level}j1.vsk ${files[*]} --level $level -j 1 --no-progress")
  done
  time_commands create "$create_runs" "${args[@]}"

  # Every archive must expand to the files it was made of.
  rm -rf check && mkdir check
  for archive in out-*.vsk; do
    "$vskarc" test "$archive" >/dev/null ||
      { echo "compare.sh: $archive does not test clean" >&2; exit 1; }
  done
  (cd check && jlha xq ../out-jlha.lzh) && diff -r check/create create >/dev/null ||
    { echo "compare.sh: jlha's archive does not expand to the files" >&2; exit 1; }
  python3 - "${names[@]}" >create-sizes.json <<'PY'
import json, os, sys
files = {"jlha": "out-jlha.lzh", "level 1 -j1": "out-1j1.vsk", "level 6 -j1": "out-6j1.vsk"}
print(json.dumps({name: os.path.getsize(files.get(name, f"out-{name[-1]}.vsk"))
                  for name in sys.argv[1:]}))
PY
  $report create create "Creating an archive of 8 files of 4 MiB (32 MiB)" \
    "$(stat -c %s create.bin)" jlha create-sizes.json create-round*.json
}

# A 32 MiB member decoded into a file while three CPU-bound processes keep
# the cores busy, as on a machine busy with a virus scan: vskarc and lhasa,
# the very same -lh5- stream.
part_busy() {
  lzh_corpus 32 busy
  mkdir -p busy-lhasa
  local ours="$vskarc extract busy.vsk busy.bin -o busy-out.bin --no-progress"
  local peer="lhasa xqfw=busy-lhasa busy.lzh"
  $ours && cmp -s busy-out.bin busy.bin || { echo "compare.sh: vskarc output differs" >&2; exit 1; }
  $peer && cmp -s busy-lhasa/busy.bin busy.bin ||
    { echo "compare.sh: lhasa output differs" >&2; exit 1; }
  local spinners=()
  for _ in 1 2 3; do
    (while :; do :; done) &
    spinners+=($!)
  done
  local status=0
  time_commands busy "$runs" -n vskarc "$ours" -n lhasa "$peer" || status=$?
  kill "${spinners[@]}"
  wait "${spinners[@]}" 2>/dev/null || true
  [[ $status -eq 0 ]] || exit "$status"
  $report throughput busy \
    "LH5 decode into a file, 32 MiB corpus, with three CPU-bound processes on $(nproc) cores" \
    "$(stat -c %s busy.bin)" vskarc busy-round*.json
}

fail() {
  echo "compare.sh: $*" >&2
  exit 1
}

# The application corpus in app/ (bench/app_corpus.py), its list of files
# in app.manifest, which changes only when the corpus does: archives of it
# are reused while they are newer than the manifest. Sets app_bytes and
# app_title (what the corpus holds, for the tables).
app_corpus() {
  python3 "$root/bench/app_corpus.py" app
  app_bytes=$(awk '{ s += $1 } END { print s }' app.manifest)
  app_title=$(awk -v digest="$(sha256sum app.manifest | cut -c1-12)" '
    $3 ~ /^bin\// { dlls++; dll_bytes += $1 } $3 ~ /^doc\// { docs++; doc_bytes += $1 }
    END { printf "%d x86 DLLs of Wine (%d bytes) and %d Debian documents (%d bytes), " \
          "%d bytes in all (manifest SHA-256 %s...)", dlls, dll_bytes, docs, doc_bytes,
          dll_bytes + doc_bytes, digest }' app.manifest)
}

# $1 is newer than the corpus it was made from.
fresh() {
  [[ $1 -nt app.manifest ]]
}

# vskarc's archive of the corpus with METHOD in data.vsk, made afresh (VSKARC
# may have changed since): every member tests clean, the archive holds as
# many files and bytes as the corpus, and the first and last file extract
# unchanged. The end-to-end part compares every file.
ours_data() {
  rm -f data.vsk
  "$vskarc" create data.vsk -C app bin doc --method "$method" --no-progress >/dev/null ||
    fail "vskarc create --method $method failed (METHOD chooses the method)"
  "$vskarc" test data.vsk --no-progress >/dev/null || fail "data.vsk does not test clean"
  local expected listed
  expected="$(wc -l <app.manifest) members, $app_bytes bytes"
  listed=$("$vskarc" list data.vsk | tail -n 1 |
    sed -E 's/ members, [0-9]+ bytes stored, / members, /; s/ expanded$//')
  [[ $listed == "$expected" ]] || fail "data.vsk lists $listed, the corpus has $expected"
  local file first last
  first=$(head -n 1 app.manifest | cut -d' ' -f3)
  last=$(tail -n 1 app.manifest | cut -d' ' -f3)
  for file in "$first" "$last"; do
    "$vskarc" extract data.vsk "$file" -o extracted.bin --no-progress &&
      cmp -s extracted.bin "app/$file" || fail "$file does not extract unchanged from data.vsk"
  done
  rm -f extracted.bin
}

# The launcher and the example installer, built in build/win32 when missing.
windows_programs() {
  if [[ ! -f $setup_stub || ! -f $installer ]]; then
    (cd "$root" && cmake --preset win32 >/dev/null &&
      cmake --build --preset win32 --target setup_stub example_installer >/dev/null)
  fi
  [[ -f $setup_stub && -f $installer ]] || fail "no launcher $setup_stub or installer $installer"
}

# Our whole setup in ours/Setup.exe, as a vendor makes it: the example
# installer as Installer\Varnskell.exe in the first archive (LH5, the
# default: the launcher expands only the built-in methods), data.vsk as the
# second.
ours_setup() {
  windows_programs
  rm -rf staging ours && mkdir -p staging/Installer ours
  cp "$installer" staging/Installer/Varnskell.exe
  "$vskarc" create first.vsk -C staging Installer --no-progress >/dev/null
  "$vskarc" stamp "$setup_stub" first.vsk data.vsk -o ours/Setup.exe >/dev/null
}

# $1 (a folder) holds exactly the corpus.
same_as_corpus() {
  diff -r app "$1" >/dev/null
}

# 7zz a -mx9 of the corpus in app.7z: solid LZMA2, with BCJ2 on the DLLs.
peer_7z() {
  fresh app.7z && return
  rm -rf app.new.7z check
  (cd app && 7zz a -mx9 -bd -bso0 ../app.new.7z bin doc)
  7zz x -bd -bso0 -ocheck app.new.7z && same_as_corpus check ||
    fail "7zz's archive does not expand to the corpus"
  rm -rf check
  mv app.new.7z app.7z
}

# A tar of app/$1 in name order (the corpus' times are fixed).
tar_of() {
  tar --sort=name --format=gnu -cf - -C app "$1"
}

# xz -9e solid: the DLLs' tar through the x86 filter in app-bin.tar.xz, the
# documents' tar in app-doc.tar.xz.
peer_xz_solid() {
  fresh app-doc.tar.xz && fresh app-bin.tar.xz && return
  tar_of bin | xz --x86 --lzma2=preset=9e -c >app-bin.tar.xz
  tar_of doc | xz -9e -c >app-doc.new.tar.xz
  rm -rf check && mkdir check
  xz -dc app-bin.tar.xz | tar -xf - -C check && xz -dc app-doc.new.tar.xz | tar -xf - -C check &&
    same_as_corpus check || fail "the .tar.xz files do not expand to the corpus"
  rm -rf check
  mv app-doc.new.tar.xz app-doc.tar.xz
}

# xz -9e of every file on its own (each checked to decompress to the file),
# the sizes summed in xz-files.bytes.
peer_xz_files() {
  fresh xz-files.bytes && return
  local sizes
  # shellcheck disable=SC2016 # expanded by the inner shell
  sizes=$(cut -d' ' -f3 app.manifest | (cd app && xargs -d '\n' -n 50 -P "$(nproc)" sh -c '
    for file; do
      xz -9e -c -- "$file" >"../xz-files.$$" && xz -dc "../xz-files.$$" | cmp -s - "$file" ||
        { echo "compare.sh: xz -9e does not round-trip $file" >&2; exit 255; }
      wc -c <"../xz-files.$$"
    done
    rm -f "../xz-files.$$"' sh)) || exit 1
  awk '{ s += $1 } END { print s }' <<<"$sizes" >xz-files.bytes
}

# An NSIS 3 script that installs every file of the corpus, in name order,
# into $INSTDIR (/D= on the command line), silently; $1 is the setup to
# write, $2 the arguments of SetCompressor.
nsis_script() {
  cat <<NSI
Unicode true
SetCompressor $2
SetCompressorDictSize 64
OutFile "$1"
InstallDir "\$TEMP\\app"
RequestExecutionLevel admin
SilentInstall silent
Section
NSI
  awk '{ folder = $3; sub(/\/[^\/]*$/, "", folder)
         if (folder != current) { current = folder; gsub(/\//, "\\", folder)
           printf "  SetOutPath \"$INSTDIR\\%s\"\n", folder }
         printf "  File \"app/%s\"\n", $3 }' app.manifest
  echo SectionEnd
}

# The NSIS setup nsis-$1.exe with SetCompressor $2; 7zz reads NSIS setups,
# which checks that it holds the corpus.
peer_nsis() {
  fresh "nsis-$1.exe" && return
  rm -rf "nsis-$1.new.exe" check
  nsis_script "nsis-$1.new.exe" "$2" >"nsis-$1.nsi"
  makensis -V2 "nsis-$1.nsi" >makensis.log || { cat makensis.log >&2; fail "makensis failed"; }
  7zz x -bd -bso0 -ocheck "nsis-$1.new.exe" && same_as_corpus check ||
    fail "nsis-$1.exe does not hold the corpus"
  rm -rf check
  mv "nsis-$1.new.exe" "nsis-$1.exe"
}

nsis_solid_args="/SOLID /FINAL lzma"
nsis_files_args="/FINAL lzma"

part_size() {
  need makensis nsis
  need xz xz-utils
  app_corpus
  ours_data
  ours_setup
  peer_nsis solid "$nsis_solid_args"
  peer_nsis files "$nsis_files_args"
  peer_7z
  peer_xz_files
  peer_xz_solid
  local nsis_solid="NSIS 3 solid setup, SetCompressor $nsis_solid_args, SetCompressorDictSize 64"
  {
    printf '%s\t%s\t%s\n' \
      "vskarc data ($method), create --method $method" "the data" "$(stat -c %s data.vsk)" \
      "vskarc setup ($method), stamp of Setup.exe, the example installer (lh5) and the data" \
      "the whole setup" "$(stat -c %s ours/Setup.exe)" \
      "$nsis_solid" "the whole setup" "$(stat -c %s nsis-solid.exe)" \
      "NSIS 3 setup per file, SetCompressor $nsis_files_args, SetCompressorDictSize 64" \
      "the whole setup" "$(stat -c %s nsis-files.exe)" \
      "7zz a -mx9, solid LZMA2 and BCJ2" "the data" "$(stat -c %s app.7z)" \
      "xz -9e per file, summed" "the data" "$(cat xz-files.bytes)" \
      "xz -9e solid, tar of the DLLs with --x86 --lzma2=preset=9e, tar of the documents" \
      "the data" "$(($(stat -c %s app-bin.tar.xz) + $(stat -c %s app-doc.tar.xz)))"
  } >size-rows.tsv
  $report sizes size "Sizes of the application corpus: $app_title" "$nsis_solid" size-rows.tsv
}

part_lzmadecode() {
  need xz xz-utils
  app_corpus
  ours_data
  peer_7z
  peer_xz_solid
  local ours="$vskarc test data.vsk --no-progress"
  local xz="xz -t app-bin.tar.xz app-doc.tar.xz"
  local sevenzip="7zz t app.7z"
  # The archives were checked against the corpus when they were made; here
  # each command must pass as it is timed.
  local command
  for command in "$ours" "$xz" "$sevenzip"; do
    $command >/dev/null 2>&1 || fail "$command fails"
  done
  time_commands lzmadecode "$runs" \
    -n "vskarc ($method)" "$ours" -n "xz -t" "$xz" -n "7zz t" "$sevenzip"
  local title="Testing the application corpus ($app_bytes bytes): vskarc test of its"
  title+=" $method archive ($(stat -c %s data.vsk) bytes), xz -t of the two solid .tar.xz,"
  title+=" 7zz t of its -mx9 archive"
  $report throughput lzmadecode "$title" "$app_bytes" "vskarc ($method)" lzmadecode-round*.json
}

# Runs /usr/bin/time on a command ($2...) and adds a row for label $1 to
# memory-rows.tsv: peak resident KiB and wall seconds.
measure_memory() {
  local label=$1
  shift
  /usr/bin/time -f '%M %e' -o memory.out "$@" >/dev/null 2>&1 || fail "$* failed"
  local kib seconds
  read -r kib seconds <memory.out
  printf '%s\t%s\t%s\n' "$label" "$kib" "$seconds" >>memory-rows.tsv
}

# What went wrong, in the example installer's words.
show_install_report() {
  local report=ours/Installed/install-report.txt
  if [[ -f $report ]]; then
    tr -d '\r' <"$report" | grep -E '^(FAILED|  FAILED|  SKIPPED|Result)' | head -n 5 >&2
  fi
}

# Checks what our setup installed into ours/Installed and what each NSIS
# setup installed into the folders given.
check_installs() {
  grep -q 'Result: installed' ours/Installed/install-report.txt &&
    diff -r app/bin ours/Installed/bin >/dev/null &&
    diff -r app/doc ours/Installed/doc >/dev/null || {
    show_install_report
    fail "our setup did not install the corpus unchanged into ours/Installed"
  }
  local folder
  for folder in "$@"; do
    same_as_corpus "$folder" ||
      fail "the NSIS setup did not install the corpus unchanged into $folder"
  done
}

part_e2e() {
  need makensis nsis
  need xz xz-utils
  need wine wine
  need /usr/bin/time time
  /usr/lib/wine/wine --version >/dev/null 2>&1 ||
    fail "this machine cannot run 32-bit programs under Wine (the e2e part needs it)"
  app_corpus
  ours_data
  ours_setup
  peer_nsis solid "$nsis_solid_args"
  peer_nsis files "$nsis_files_args"
  peer_7z
  peer_xz_solid

  export WINEPREFIX=${WINEPREFIX:-$root/build/win32/wineprefix} WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    mkdir -p "$WINEPREFIX"
    wine wineboot --init >/dev/null 2>&1 || true
  fi
  # One Windows program waits on a pipe for the whole part, so that the
  # wineserver and Wine's own services start once and stay: otherwise every
  # timed run would start them, and hyperfine would wait after every run for
  # them to end, as they hold its output open. It ends when the pipe's only
  # writer, this shell's descriptor 9, closes at the end of the part or of
  # the script: every Wine program is started with 9 closed, so that no
  # service it starts keeps the pipe open. The services start with the
  # first program, here the waiting one or one whose output goes nowhere.
  rm -f wine-keepalive && mkfifo wine-keepalive
  wine cmd /c 'set /p line=' <wine-keepalive >/dev/null 2>&1 &
  local keeper=$!
  exec 9>wine-keepalive
  wine cmd /c exit >/dev/null 2>&1 9>&-
  # NSIS takes /D= unquoted and last; hyperfine -N splits like a shell, so
  # the backslashes go inside single quotes.
  local windows_work="Z:${PWD//\//\\}"
  local ours="wine $PWD/ours/Setup.exe"
  local solid="wine $PWD/nsis-solid.exe /S '/D=$windows_work\\nsis-solid-out'"
  local per_file="wine $PWD/nsis-files.exe /S '/D=$windows_work\\nsis-files-out'"
  rm -rf ours/Installed nsis-solid-out nsis-files-out
  local command
  for command in "$ours" "$solid" "$per_file"; do
    eval "$command" >/dev/null 2>&1 9>&- || { show_install_report; fail "$command failed"; }
  done
  check_installs nsis-solid-out nsis-files-out
  time_commands e2e "$e2e_runs" 9>&- \
    -n "vskarc setup ($method)" --prepare "rm -rf ours/Installed" "$ours" \
    -n "NSIS solid" --prepare "rm -rf nsis-solid-out" "$solid" \
    -n "NSIS per file" --prepare "rm -rf nsis-files-out" "$per_file"
  exec 9>&-
  local seconds=0
  while kill -0 "$keeper" 2>/dev/null && ((seconds++ < 30)); do sleep 1; done
  if kill "$keeper" 2>/dev/null; then
    echo "compare.sh: the waiting Wine program did not end in 30 s; stopped it" >&2
  fi
  wait "$keeper" || true
  rm -f wine-keepalive
  # The last timed run of each setup installed in full too.
  check_installs nsis-solid-out nsis-files-out
  local title="Installing the application corpus ($app_bytes bytes) under 32-bit Wine, from"
  title+=" the setup's start to its exit: our setup ($(stat -c %s ours/Setup.exe) bytes, data"
  title+=" with $method) and NSIS 3's, solid and per file"
  $report throughput e2e "$title" "$app_bytes" "vskarc setup ($method)" e2e-round*.json

  rm -f memory-rows.tsv
  for _ in $(seq 1 "$mem_runs"); do
    rm -f memory.vsk
    measure_memory "vskarc create --method $method" \
      "$vskarc" create memory.vsk -C app bin doc --method "$method" --no-progress
    cmp -s memory.vsk data.vsk || fail "vskarc create made a different archive from the same files"
    measure_memory "vskarc test" "$vskarc" test data.vsk --no-progress
    measure_memory "xz -t (the two .tar.xz)" xz -t app-bin.tar.xz app-doc.tar.xz
    measure_memory "7zz t" 7zz t app.7z
  done
  rm -f memory.vsk memory.out
  $report memory e2e "Peak resident memory (/usr/bin/time) on the application corpus" \
    memory-rows.tsv
}

# The launcher's start: the data is stored, so the second block's size is
# what differs between the two setups, and the installer (the tests'
# probe, which ends at once) costs the same in both.
part_start() {
  need wine wine
  local preset=win32 loader=/usr/lib/wine/wine
  if ! "$loader" --version >/dev/null 2>&1; then
    preset=win64
    loader=/usr/lib/wine/wine64
  fi
  local stub=${START_SETUP:-$root/build/$preset/bin/Setup.exe}
  local probe=$root/build/$preset/bin/probe_installer.exe
  [[ -f $stub && -f $probe ]] || fail "build the $preset preset first ($stub, $probe)"
  export WINEPREFIX=${WINEPREFIX:-$root/build/$preset/wineprefix} WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=" WINELOADER=$loader
  mkdir -p start/first/Installer
  cp "$probe" start/first/Installer/Varnskell.exe
  "$vskarc" create start/first.vsk -C start/first Installer --method stored >/dev/null
  local size
  for size in 1 300; do
    if [[ ! -f start/data-$size.bin ]]; then
      # Generated, not random: AES-CTR over zeros.
      head -c $((size * 1000 * 1000)) /dev/zero |
        openssl enc -aes-128-ctr -K "$(printf '0%.0s' {1..32})" -iv "$(printf '0%.0s' {1..32})" \
          -nosalt >start/data-$size.bin
    fi
    "$vskarc" create start/second-$size.vsk -C start data-$size.bin --method stored >/dev/null
    "$vskarc" stamp "$stub" start/first.vsk start/second-$size.vsk -o start/setup-$size.exe \
      --force >/dev/null
    if [[ -n ${OLD_SETUP:-} ]]; then
      "$vskarc" stamp "$OLD_SETUP" start/first.vsk start/second-$size.vsk \
        -o start/old-setup-$size.exe --force >/dev/null
    fi
  done
  "$loader" wineboot --init >/dev/null 2>&1 || true
  local commands=(-n "1 MB setup" "$loader $PWD/start/setup-1.exe /S"
    -n "300 MB setup" "$loader $PWD/start/setup-300.exe /S")
  if [[ -n ${OLD_SETUP:-} ]]; then
    commands+=(-n "1 MB setup, old launcher" "$loader $PWD/start/old-setup-1.exe /S"
      -n "300 MB setup, old launcher" "$loader $PWD/start/old-setup-300.exe /S")
  fi
  local command
  for command in "$PWD/start/setup-1.exe" "$PWD/start/setup-300.exe"; do
    "$loader" "$command" /S || fail "$command /S failed"
  done
  time_commands start "$runs" "${commands[@]}"
  $report start start "From Setup.exe's start to its end, the installer ending at once, under Wine ($preset)" \
    "1 MB setup" start-round*.json
}

for part in $parts; do
  echo "=== $part"
  "part_$part"
done

{
  echo "Measured $(date -u +%Y-%m-%d) on $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 |
    sed 's/^ *//'), $(nproc) cores, $(uname -sr)."
  for part in $parts; do
    echo
    cat "$part.md"
  done
} >summary.md
echo "wrote $(pwd)/summary.md and the tables and charts beside it"
