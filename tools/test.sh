#!/usr/bin/env bash
# Sets up everything and runs every test: each fuzz target for a while, then the
# unit, widget, real-X and end-to-end tests in a normal and in a sanitizer build,
# and the Debian packages, built, installed, used and removed. At the end, the
# time each phase took.
set -euo pipefail
cd "$(dirname "$0")/.."

phases=()
phase_start=$SECONDS
phase_name=""
begin_phase() {
  end_phase
  phase_name=$1
  phase_start=$SECONDS
  echo "== $phase_name"
}
end_phase() {
  if [ -n "$phase_name" ]; then phases+=("$(printf '%6d s  %s' $((SECONDS - phase_start)) "$phase_name")"); fi
  phase_name=""
}
report_phases() {
  end_phase
  echo "== time by phase"
  printf '%s\n' "${phases[@]}"
  printf '%6d s  in all\n' "$SECONDS"
}
trap report_phases EXIT

begin_phase "installing packages"
tools/install-deps.sh all

begin_phase "fuzzing (build and run)"
tools/fuzz.sh "${BIAOBAI_FUZZ_SECONDS:-20}"

begin_phase "Debian packages (build)"
tools/package.sh  # checked, installed and removed again by the packaging tests

for preset in default asan; do
  begin_phase "$preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  begin_phase "$preset tests"
  ctest --preset "$preset" -j2
  echo "== $preset: corpus files read"
  grep -h '^corpus files read' "build/$preset/Testing/Temporary/LastTest.log" | sort -u || echo "none"
done
