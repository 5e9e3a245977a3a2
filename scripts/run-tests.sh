#!/usr/bin/env bash
# Builds every preset and runs its whole test suite: host (native,
# optimised), asan (AddressSanitizer + UBSan + LeakSanitizer) and win32
# (MinGW, under Wine); then checks the SDK (install trees, the .deb and the
# Windows .zip, programs built against each: tests/sdk/run.sh); then builds
# Setup.exe twice in two folders and compares them (tests/reproducible);
# then runs every fuzz target briefly over its seeds and the kept regression
# inputs, so a decoder's guards cannot quietly regress.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh || exit 1

passed=0
failed=0
skipped=0
status=0

# Wine runs 32-bit Windows programs only where the kernel runs 32-bit code.
# Where it cannot, win32 is still built (it is what ships) and the Windows
# code is tested in the 64-bit build under Wine's 64-bit loader instead.
# win32 first: the host build's VskCPack tests stamp its Setup.exe.
presets=(win32 host asan)
build_only=()
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo "=== this machine cannot run 32-bit programs (the kernel's 32-bit emulation is off):"
  echo "=== win32 is built but not run; its tests run in the 64-bit build (win64) under Wine"
  presets+=(win64)
  build_only+=(win32)
fi

for preset in "${presets[@]}"; do
  echo "=== $preset: configure and build"
  if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; }; then
    echo "=== $preset: build FAILED"
    status=1
    continue
  fi
  # Where Wine cannot start the preset's programs, only the tests that need
  # no Wine run (checks of the built files: size, imports).
  ctest_args=()
  if [[ " ${build_only[*]} " == *" $preset "* ]]; then
    count=$(ctest --preset "$preset" -N -L wine | sed -nE 's/^Total Tests: ([0-9]+)/\1/p')
    echo "=== $preset: its ${count:-0} Wine tests cannot run on this machine (skipped)"
    skipped=$((skipped + ${count:-0}))
    ctest_args=(-LE wine)
  fi
  echo "=== $preset: test"
  log=$(mktemp)
  ctest --preset "$preset" "${ctest_args[@]}" 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  # "100% tests passed, 0 tests failed out of 53"
  summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  if [ -n "$summary" ]; then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  else
    status=1
  fi
  rm -f "$log"
done

echo "=== sdk: install, package, build against each"
log=$(mktemp)
bash tests/sdk/run.sh 2>&1 | tee "$log"
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
# "sdk: 12 passed, 0 failed, 0 skipped"
if summary=$(grep -E '^sdk: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$log"); then
  passed=$((passed + $(sed -E 's/sdk: ([0-9]+) passed.*/\1/' <<<"$summary")))
  failed=$((failed + $(sed -E 's/.*, ([0-9]+) failed.*/\1/' <<<"$summary")))
  skipped=$((skipped + $(sed -E 's/.*, ([0-9]+) skipped/\1/' <<<"$summary")))
else
  failed=$((failed + 1))
  status=1
fi
rm -f "$log"

# Two builds of Setup.exe, in two folders at two times, must be identical:
# vendors check that the stub they sign is the one the source makes.
echo "=== reproducible: Setup.exe built twice, in two folders"
if bash tests/reproducible/run.sh; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  status=1
fi

echo "=== fuzz: configure and build"
if cmake --preset fuzz >/dev/null && cmake --build --preset fuzz >/dev/null; then
  for target in archive_walk decode_lh5 decode_lzh1 decode_lzma decode_rle differential_lh5 \
                differential_lzh1 differential_lzma payload_locator payload_tools roundtrip_lh5 \
                roundtrip_lzh1 roundtrip_lzma roundtrip_rle roundtrip_writer; do
    echo "=== fuzz: $target (${VSK_FUZZ_SECONDS:-20} s)"
    log=$(mktemp)
    if bash fuzz/run.sh "$target" "${VSK_FUZZ_SECONDS:-20}" >"$log" 2>&1; then
      passed=$((passed + 1))
      grep -E 'DONE|number_of_executed_units' "$log" | tail -2
    else
      failed=$((failed + 1))
      status=1
      tail -60 "$log"
    fi
    rm -f "$log"
  done
else
  echo "=== fuzz: build FAILED"
  status=1
fi

echo "all presets: $passed passed, $failed failed, $skipped skipped"
exit $status
