#!/usr/bin/env bash
# Start-up time and resident memory of biaobai against a bare Qt window (a label,
# an edit box and a button, bench/startup/bare_window.cpp), same build, same X
# server and window manager (Xvfb + openbox). Each round starts both, in turn,
# from exec to the window being mapped and viewable, and reads their resident
# memory one second after mapping. Prints the medians and the ratios
# biaobai / bare window (goals: time at most 1.10, memory at most 1.15), and the
# processor time each spent until mapped: on a machine busy with other work the
# wall times scatter, the processor times much less.
#   bench/startup.sh [BUILD_DIR] [ROUNDS] [PROGRAM]
# (default build/default, 11 rounds, BUILD_DIR/app/biaobai; PROGRAM lets another
# build of biaobai, an older one say, stand against the same bare window)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/default}")
rounds=${2:-11}
waiter="$build/bench/bench_map_waiter"
bare="$build/bench/bench_bare_window"
program=$(realpath "${3:-$build/app/biaobai}")
for f in "$waiter" "$bare" "$program"; do
  [ -x "$f" ] || { echo "build $f first: cmake --build --preset default --target biaobai bench_bare_window bench_map_waiter" >&2; exit 1; }
done

if [ -z "${BIAOBAI_UNDER_X:-}" ]; then
  BIAOBAI_UNDER_X=1 exec tests/support/with-xvfb.sh "$0" "$build" "$rounds" "$program"
fi

results=$(mktemp)
trap 'rm -f "$results"' EXIT
[ -n "${BIAOBAI_BENCH_KEEP:-}" ] && trap 'cp "$results" "$BIAOBAI_BENCH_KEEP"; rm -f "$results"' EXIT
# One round of each first, uncounted: the font and file caches start warm for both.
for path in "$bare" "$program"; do
  "$waiter" "$path" >/dev/null 2>&1 || { echo "$path showed no window" >&2; exit 1; }
done
for round in $(seq "$rounds"); do
  # Alternate which goes first, so neither always runs right after the other.
  if [ $((round % 2)) -eq 1 ]; then order="bare program"; else order="program bare"; fi
  for which in $order; do
    if [ "$which" = bare ]; then path=$bare; else path=$program; fi
    figures=$("$waiter" "$path" 2>/dev/null) || { echo "$path showed no window" >&2; exit 1; }
    echo "$which $figures" >>"$results"
  done
done

/usr/bin/python3 - "$results" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
def median(which, column):
    return statistics.median(float(r[column]) for r in rows if r[0] == which)
ms = {w: median(w, 1) for w in ('bare', 'program')}
kb = {w: median(w, 2) for w in ('bare', 'program')}
cpu = {w: median(w, 3) for w in ('bare', 'program')}
rounds = sum(1 for r in rows if r[0] == 'bare')
print(f'{rounds} rounds, medians: exec -> window mapped, resident memory 1 s after mapping,')
print('processor time until mapped')
print(f'  bare Qt window  {ms["bare"]:7.1f} ms  {kb["bare"] / 1024:6.1f} MB  {cpu["bare"]:7.1f} ms')
print(f'  biaobai         {ms["program"]:7.1f} ms  {kb["program"] / 1024:6.1f} MB  {cpu["program"]:7.1f} ms')
print(f'  ratio           {ms["program"] / ms["bare"]:7.2f}x     {kb["program"] / kb["bare"]:6.2f}x   '
      f'{cpu["program"] / cpu["bare"]:6.2f}x')
PY
