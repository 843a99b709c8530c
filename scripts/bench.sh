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

# The earlier build trinket-cli's export, import and build are measured
# against: the last commit before the tool read its images whole. Give
# TRINKET_BENCH_BASELINE_CLI to use another program, or
# TRINKET_BENCH_BASELINE_COMMIT another commit; without git it is skipped.
baseline_commit="${TRINKET_BENCH_BASELINE_COMMIT:-5147ade}"
if [ -z "${TRINKET_BENCH_BASELINE_CLI:-}" ] && git rev-parse -q --verify "$baseline_commit^{commit}" >/dev/null 2>&1; then
  base_src="$build/baseline-src"
  base_build="$build/baseline"
  if [ ! -f "$base_src/CMakeLists.txt" ]; then
    mkdir -p "$base_src"
    git archive "$baseline_commit" | tar -x -C "$base_src"
  fi
  cmake -S "$base_src" -B "$base_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRINKET_BUILD_TESTS=OFF >/dev/null
  cmake --build "$base_build" --target trinket-cli
  export TRINKET_BENCH_BASELINE_CLI="$base_build/src/trinket-cli"
fi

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
