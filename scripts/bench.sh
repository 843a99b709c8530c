#!/usr/bin/env bash
# Builds Trinket's benchmarks (the bench preset), runs the benchmarks and prints the goal
# lines: each figure against its floor, one painting event against its limit,
# and the real program's peak memory under Xvfb.
# Usage: scripts/bench.sh [--memory] [benchmark flags...]
#   --memory   also install xdotool and time, which the peak-memory figure
#              needs (without them that figure is skipped)
#   TRINKET_BENCH_BUILD_DIR=dir   build there instead of build/bench
set -euo pipefail
cd "$(dirname "$0")/.."

want_memory=0
args=()
for arg in "$@"; do
  case "$arg" in
    --memory) want_memory=1 ;;
    *) args+=("$arg") ;;
  esac
done

extras="libbenchmark-dev"
[ "$want_memory" = 1 ] && extras="$extras xdotool time"
TRINKET_EXTRA_PACKAGES="$extras" ./scripts/install-deps.sh

build="${TRINKET_BENCH_BUILD_DIR:-build/bench}"
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target trinket_bench trinket make_sample_image

results="$build/bench-results.txt"
# Repetitions of different benchmarks alternate, so that a change in the
# machine's load during the run weighs on every figure alike.
"$build/bench/trinket_bench" --benchmark_enable_random_interleaving=true ${args[@]+"${args[@]}"} |
  tee "$results"

memory_line="peak memory: skipped (needs Xvfb, xdotool and /usr/bin/time; run scripts/bench.sh --memory)"
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null && [ -x /usr/bin/time ]; then
  "$build/tools/make_sample_image" "$build/bench-sample.nes" >/dev/null
  memory_line=$(bench/peak_memory.sh "$build/src/trinket" "$build/bench-sample.nes" \
                  "$build/bench-peak-memory.png") || memory_line="peak memory: the measurement failed"
fi

echo
echo "== Goals (full output in $results)"
grep -E '^(ratio|time|series) ' "$results" || true
echo "$memory_line"
