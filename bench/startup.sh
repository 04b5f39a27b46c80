#!/usr/bin/env bash
# Start-up time and resident memory of biaobai against a bare Qt window (a label,
# an edit box and a button, bench/startup/bare_window.cpp), same build, same X
# server and window manager (Xvfb + openbox). Each round starts both, in turn,
# from exec to the window being mapped and viewable, and reads their resident
# memory one second after mapping. Prints the medians with their interquartile
# ranges, the ratios biaobai / bare window (goals: time and processor time at most
# 1.10, memory at most 1.15), and the median of each round's own ratio: on a
# machine busy with other work the wall times scatter, the processor times much
# less. Take at least 31 rounds for a figure to report.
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
def values(which, column):
    return sorted(float(r[column]) for r in rows if r[0] == which)
def quartiles(which, column):
    q = statistics.quantiles(values(which, column), n=4)
    return q[0], q[2]
ms = {w: statistics.median(values(w, 1)) for w in ('bare', 'program')}
kb = {w: statistics.median(values(w, 2)) for w in ('bare', 'program')}
cpu = {w: statistics.median(values(w, 3)) for w in ('bare', 'program')}
# Each round's own ratio, program / bare of the same round: the two ran side by
# side, so a busy moment of the machine weighs on both.
by_round = {}
for index, r in enumerate(rows):
    by_round.setdefault(index // 2, {})[r[0]] = r
paired = [(float(p['program'][1]) / float(p['bare'][1]), float(p['program'][3]) / float(p['bare'][3]))
          for p in by_round.values() if len(p) == 2]
rounds = sum(1 for r in rows if r[0] == 'bare')
print(f'{rounds} rounds, medians (interquartile range): exec -> window mapped, resident memory')
print('1 s after mapping, processor time until mapped')
for label, w in (('bare Qt window', 'bare'), ('biaobai', 'program')):
    t, c = quartiles(w, 1), quartiles(w, 3)
    print(f'  {label:14}  {ms[w]:6.1f} ms ({t[0]:.1f}-{t[1]:.1f})  {kb[w] / 1024:6.1f} MB  '
          f'{cpu[w]:6.1f} ms ({c[0]:.1f}-{c[1]:.1f})')
print(f'  ratio of medians {ms["program"] / ms["bare"]:5.2f}x  {kb["program"] / kb["bare"]:25.2f}x  '
      f'{cpu["program"] / cpu["bare"]:6.2f}x')
time_ratios = sorted(p[0] for p in paired)
cpu_ratios = sorted(p[1] for p in paired)
tq, cq = statistics.quantiles(time_ratios, n=4), statistics.quantiles(cpu_ratios, n=4)
print(f'  per-round ratios: time {statistics.median(time_ratios):.2f}x ({tq[0]:.2f}-{tq[2]:.2f}), '
      f'processor {statistics.median(cpu_ratios):.2f}x ({cq[0]:.2f}-{cq[2]:.2f})')
PY
