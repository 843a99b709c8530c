#!/usr/bin/env bash
# Builds the fuzz targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, writes the seed corpora, replays every input
# that once failed (fuzz/regressions/<target>), then fuzzes each target in
# turn for a fixed time, JOBS processes at once (libFuzzer's -fork), starting
# from the kept corpus (fuzz/corpus/<target>) and the seeds. Fails on the
# first crash, hang, leak or failed check, and says where the input is.
#
# Usage: scripts/fuzz.sh [SECONDS [JOBS]]
#   SECONDS per target (60 by default), JOBS processes per target (1 by
#   default; CI uses the defaults).
# Environment:
#   TRINKET_FUZZ_TARGETS="strips level_model"  only these targets
#   TRINKET_FUZZ_MERGE=1  afterwards, minimise each target's kept corpus
#                         together with what this run found (-merge=1) into
#                         fuzz/corpus/<target>
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
jobs="${2:-1}"

# Every target, in the order they run: name (fuzz/<name>_fuzzer.cpp builds
# fuzz_<name>), the longest input, and the program that writes its seeds into
# build/fuzz/run/seeds/<name> ("-": none, the target starts from nothing).
all_targets=(
  "strips       4096   make_fuzz_corpus"
  "level_model  4096   make_fuzz_corpus"
  "level        4096   make_fuzz_corpus"
  "patch        81920  make_patch_corpus"
  "import       81920  make_import_seeds"
  "game_import  81920  make_import_seeds"
  "graphics     262144 make_graphics_seeds"
  "outputs      256    -"
  "script       1000   make_script_seeds"
)

names=()
declare -A max_len seeder
for entry in "${all_targets[@]}"; do
  read -r name len seeds <<<"$entry"
  if [ -n "${TRINKET_FUZZ_TARGETS:-}" ] && [[ " $TRINKET_FUZZ_TARGETS " != *" $name "* ]]; then continue; fi
  names+=("$name")
  max_len[$name]=$len
  seeder[$name]=$seeds
done
for wanted in ${TRINKET_FUZZ_TARGETS:-}; do
  [ -n "${max_len[$wanted]:-}" ] || {
    echo "fuzz.sh: TRINKET_FUZZ_TARGETS names '$wanted', which is no target (strips level_model level patch import game_import graphics outputs script)" >&2
    exit 2
  }
done
[ "${#names[@]}" -gt 0 ] || { echo "fuzz.sh: no fuzz target to run" >&2; exit 2; }

TRINKET_EXTRA_PACKAGES="${TRINKET_EXTRA_PACKAGES:-} clang libclang-rt-14-dev" ./scripts/install-deps.sh
cmake --preset fuzz >/dev/null
build_targets=()
for name in "${names[@]}"; do
  build_targets+=("fuzz_$name")
  [ "${seeder[$name]}" = - ] || build_targets+=("${seeder[$name]}")
done
cmake --build --preset fuzz --target $(printf '%s\n' "${build_targets[@]}" | sort -u)

bin=build/fuzz/fuzz
work=build/fuzz/run
mkdir -p "$work/artifacts"
# Written afresh, so that a seed the generators no longer write is not used.
rm -rf "$work/seeds"
for s in $(for name in "${names[@]}"; do echo "${seeder[$name]}"; done | grep -vx -- - | sort -u); do
  "$bin/$s" "$work/seeds" >/dev/null
done

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$(pwd)/fuzz/lsan.supp"

options=(-timeout=20 -rss_limit_mb=4096 -print_final_stats=1)
if [ "$jobs" -gt 1 ]; then options+=(-fork="$jobs"); fi

summary="$work/summary.txt"
printf '%-18s %8s %12s %9s %8s %8s\n' target seconds executions exec/s cov ft >"$summary"

for name in "${names[@]}"; do
  fuzzer="$bin/fuzz_$name"
  regressions="fuzz/regressions/$name"
  if compgen -G "$regressions/*" >/dev/null; then
    echo "== fuzz_$name: replaying $regressions"
    "$fuzzer" "$regressions"/* >"$work/replay_$name.log" 2>&1 || {
      tail -n 60 "$work/replay_$name.log"
      echo "fuzz_$name fails on an input of $regressions (log: $work/replay_$name.log)" >&2
      exit 1
    }
  fi
  corpus="$work/corpus/$name"
  kept="fuzz/corpus/$name"
  mkdir -p "$corpus" "$kept" "$work/seeds/$name"
  echo "== fuzz_$name: $seconds s, $jobs job(s)"
  log="$work/fuzz_$name.log"
  start=$(date +%s)
  "$fuzzer" "${options[@]}" -max_len="${max_len[$name]}" -max_total_time="$seconds" \
    -artifact_prefix="$work/artifacts/$name-" "$corpus" "$kept" "$work/seeds/$name" >"$log" 2>&1 || {
    tail -n 60 "$log"
    echo "fuzz_$name failed; the input is in $work/artifacts/ (log: $log)" >&2
    exit 1
  }
  elapsed=$(($(date +%s) - start))
  # The last status line: "#N ... cov: C ft: F ..." from one process, or
  # "#N: cov: C ft: F ..." from the parent of -fork.
  last=$(grep -E '^#[0-9]+:?[[:space:]].*cov: [0-9]+' "$log" | tail -n 1 || true)
  runs=$(sed -E 's/^#([0-9]+).*/\1/' <<<"$last")
  cov=$(sed -E 's/.*cov: ([0-9]+).*/\1/' <<<"$last")
  ft=$(sed -E 's/.*ft: ([0-9]+).*/\1/' <<<"$last")
  rate=$((runs / (elapsed > 0 ? elapsed : 1)))
  printf '%-18s %8s %12s %9s %8s %8s\n' "fuzz_$name" "$elapsed" "$runs" "$rate" "$cov" "$ft" | tee -a "$summary"

  if [ "${TRINKET_FUZZ_MERGE:-0}" = 1 ]; then
    merged="$work/merged/$name"
    rm -rf "$merged"
    mkdir -p "$merged"
    "$fuzzer" -merge=1 -max_len="${max_len[$name]}" -timeout=20 -rss_limit_mb=4096 \
      "$merged" "$kept" "$corpus" >"$work/merge_$name.log" 2>&1 || {
      tail -n 30 "$work/merge_$name.log"
      echo "merging the corpus of fuzz_$name failed (log: $work/merge_$name.log)" >&2
      exit 1
    }
    rm -rf "$kept"
    mv "$merged" "$kept"
    echo "   kept corpus: $(find "$kept" -type f | wc -l) inputs, $(du -sh "$kept" | cut -f1)"
  fi
done
echo "== summary ($summary)"
cat "$summary"
