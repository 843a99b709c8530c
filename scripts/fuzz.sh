#!/usr/bin/env bash
# Builds the fuzz targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, writes the seed corpus from the sample image,
# replays every input that once failed, then fuzzes each target for a fixed
# time. Fails on the first crash, hang, leak or failed check.
# Usage: scripts/fuzz.sh [seconds per target] [parallel jobs per target]
#        (60 seconds and 1 job by default; CI uses the defaults)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
jobs="${2:-1}"

TRINKET_EXTRA_PACKAGES="${TRINKET_EXTRA_PACKAGES:-} clang libclang-rt-14-dev" ./scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_strips fuzz_level make_fuzz_corpus fuzz_patch make_patch_corpus \
  fuzz_import make_import_seeds

bin=build/fuzz/fuzz
work=build/fuzz/run
mkdir -p "$work/artifacts"
"$bin/make_fuzz_corpus" "$work/seeds"
"$bin/make_patch_corpus" "$work/seeds"
"$bin/make_import_seeds" "$work/seeds"

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$(pwd)/fuzz/lsan.supp"

# An image is 73,744 bytes; inputs may be a little longer (and the level
# target adds its script in front).
options=(-max_len=81920 -timeout=20 -rss_limit_mb=4096 -print_final_stats=1)
if [ "$jobs" -gt 1 ]; then options+=(-fork="$jobs"); fi

for target in strips level patch import; do
  fuzzer="$bin/fuzz_$target"
  regressions="fuzz/regressions/$target"
  if compgen -G "$regressions/*" >/dev/null; then
    echo "== fuzz_$target: replaying $regressions"
    "$fuzzer" "$regressions"/*
  fi
  corpus="$work/corpus/$target"
  mkdir -p "$corpus"
  echo "== fuzz_$target: $seconds s"
  log="$work/fuzz_$target.log"
  "$fuzzer" "${options[@]}" -max_total_time="$seconds" -artifact_prefix="$work/artifacts/$target-" \
    "$corpus" "$work/seeds/$target" >"$log" 2>&1 || {
    tail -n 60 "$log"
    echo "fuzz_$target failed; the input is in $work/artifacts/ (log: $log)" >&2
    exit 1
  }
  grep -E "^#[0-9]+.*DONE|^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)|cov:" "$log" | tail -n 4 || true
done
