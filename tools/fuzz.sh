#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for the given number of seconds
# (default 20), starting from its seeds in fuzz/seeds/<target>/. A crash fails.
# Targets run side by side, one for each core (BIAOBAI_FUZZ_JOBS to say
# otherwise): each still gets its full time, the whole takes a core's share.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
jobs=${BIAOBAI_FUZZ_JOBS:-$(nproc)}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# The leak checker runs after inputs that left memory behind. fontconfig keeps
# a character set's leaves by offset rather than by pointer, so the sets the
# drawing keeps for the whole process look leaked to it: the tests' own list of
# such process-wide caches applies here too.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

shopt -s nullglob
targets=(build/fuzz/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets yet"
  exit 0
fi

# One target: its last lines of output into build/fuzz/<name>.log, its status
# into build/fuzz/<name>.status.
run_target() {
  local target=$1 name corpus status
  name=$(basename "$target")
  corpus=$(mktemp -d)
  [ -d "fuzz/seeds/$name" ] && cp -r "fuzz/seeds/$name/." "$corpus/"
  set +e
  "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/$name-" "$corpus" > "build/fuzz/$name.full.log" 2>&1
  status=$?
  set -e
  tail -n 12 "build/fuzz/$name.full.log" > "build/fuzz/$name.log"
  echo "$status" > "build/fuzz/$name.status"
  rm -rf "$corpus"
}

failed=()
for ((first = 0; first < ${#targets[@]}; first += jobs)); do
  batch=("${targets[@]:first:jobs}")
  pids=()
  for target in "${batch[@]}"; do
    run_target "$target" &
    pids+=($!)
  done
  wait "${pids[@]}"
  for target in "${batch[@]}"; do
    name=$(basename "$target")
    echo "== $name for ${seconds}s"
    cat "build/fuzz/$name.log"
    status=$(cat "build/fuzz/$name.status")
    if [ "$status" -ne 0 ]; then
      echo "$name failed (status $status)"
      failed+=("$name")
    fi
  done
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz targets that failed: ${failed[*]}"
  exit 1
fi
