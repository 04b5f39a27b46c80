#!/usr/bin/env bash
# Cold pictures per second of the service in its container image against the
# same package's binary outside, in alternating rounds: each round starts the
# service with 2 threads, sends names as people have them (every one new, so
# every picture is drawn) with wrk for SECONDS, and stops it.
#   sudo bench/container_rate.sh [ROUNDS] [SECONDS] [FOLDER]   (default 5 rounds, 10 s, build)
# The service logs a line per request, and where that line goes is part of the
# cost: with LOGS=kept (the default) both keep their log, the container through
# podman's log driver and the binary outside in a file; with LOGS=dropped the
# container runs with --log-driver=none and the binary outside logs to /dev/null.
# Needs the image tarball and the .deb next to it in FOLDER (tools/container.sh
# makes both).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
seconds=${2:-10}
folder=${3:-build}
version="$(sed -n 's/^project(biaobai VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)"
archive="$folder/biaobai-service_${version}_image.tar"
deb="$(ls "$folder"/biaobai-service_"$version"_*.deb)"
[ -f "$archive" ] || { echo "container_rate: no $archive (run tools/container.sh)" >&2; exit 1; }

work="$(mktemp -d /var/tmp/biaobai-rate.XXXXXX)"
runroot="/run/biaobai-rate-$$"
cleanup() {
  podman rm -f biaobai-rate >/dev/null 2>&1 || true
  [ -n "${outside:-}" ] && kill "$outside" 2>/dev/null || true
  podman system reset --force >/dev/null 2>&1 || true
  rm -rf "$work" "$runroot"
}
# podman as this machine's kind needs it: runc, no raised limits, and a store
# of this script's own.
export CONTAINERS_CONF="$work/containers.conf" CONTAINERS_STORAGE_CONF="$work/storage.conf"
printf '[containers]\ndefault_ulimits = []\n[engine]\nruntime = "runc"\n' >"$CONTAINERS_CONF"
printf '[storage]\ndriver = "overlay"\ngraphroot = "%s/storage"\nrunroot = "%s"\n' "$work" "$runroot" >"$CONTAINERS_STORAGE_CONF"
trap cleanup EXIT
podman load --quiet -i "$archive" >/dev/null
dpkg-deb -x "$deb" "$work/outside"

port=18990
case "${LOGS:-kept}" in
  kept) log_option=() outside_log="$work/outside.log" ;;
  dropped) log_option=(--log-driver=none) outside_log=/dev/null ;;
  *) echo "container_rate: LOGS is kept or dropped" >&2; exit 2 ;;
esac
wait_ready() {
  for _ in $(seq 200); do
    curl -fs "http://127.0.0.1:$port/healthz" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "container_rate: the service did not start" >&2
  exit 1
}
rate() {
  wrk -t1 -c8 -d"${seconds}s" -s bench/common_names.lua "http://127.0.0.1:$port/" 2>/dev/null |
    sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p'
}

inside_rates=()
outside_rates=()
for round in $(seq "$rounds"); do
  podman run --detach --quiet --name biaobai-rate --read-only --network=host "${log_option[@]}" \
    "biaobai-service:$version" \
    --listen "127.0.0.1:$port" --threads 2 >/dev/null
  wait_ready
  inside_rates+=("$(rate)")
  podman rm -f biaobai-rate >/dev/null

  QT_QPA_PLATFORM=offscreen "$work/outside/usr/bin/biaobai-service" --listen "127.0.0.1:$port" --threads 2 \
    >/dev/null 2>>"$outside_log" &
  outside=$!
  wait_ready
  outside_rates+=("$(rate)")
  kill "$outside"
  wait "$outside" 2>/dev/null || true
  outside=""
  echo "round $round: container ${inside_rates[-1]}/s, outside ${outside_rates[-1]}/s"
done

/usr/bin/python3 - "${inside_rates[*]}" "${outside_rates[*]}" <<'PY'
import statistics, sys
inside = [float(x) for x in sys.argv[1].split()]
outside = [float(x) for x in sys.argv[2].split()]
ratios = [i / o for i, o in zip(inside, outside)]
print(f"container {statistics.median(inside):.0f}/s ({min(inside):.0f}-{max(inside):.0f}), "
      f"outside {statistics.median(outside):.0f}/s ({min(outside):.0f}-{max(outside):.0f}), "
      f"ratio median {statistics.median(ratios):.3f} ({min(ratios):.3f}-{max(ratios):.3f})")
PY
