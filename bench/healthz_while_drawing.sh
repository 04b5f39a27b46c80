#!/usr/bin/env bash
# Worst /healthz latency while slow pictures are drawn on a one-thread service.
# The picture names start with a combining mark that no installed face covers
# (U+094D) followed by 张 ×60, which makes Qt's font fallback search every face.
# A client keeps asking for /healthz on its own connections meanwhile; the script
# prints how long each picture took and the worst /healthz answer time seen.
#   bench/healthz_while_drawing.sh [BUILD_DIR] [PICTURES]   (default build/default, 3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
pictures=${2:-3}
service="$build/service/biaobai-service"
[ -x "$service" ] || { echo "build $service first" >&2; exit 1; }

work=$(mktemp -d)
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

. tests/support/service.sh
start_service "$service" "$work/service.log" --threads 1

/usr/bin/python3 - "$service_port" "$pictures" <<'PY'
import sys, threading, time, urllib.parse
sys.path.insert(0, "tests")
from support.service_runner import timed_get
port, pictures = int(sys.argv[1]), int(sys.argv[2])

def get(path):
    return timed_get(port, path, timeout=60)

get("/healthz")  # the service is up and its faces are loaded
worst = 0.0
probes = 0
for i in range(pictures):
    name = urllib.parse.quote("\u094d" + "张" * 60 + str(i))
    done = threading.Event()
    drawn = {}
    def draw():
        drawn["status"], drawn["seconds"] = get("/zb/hf/toutu.php?id=1&name=" + name)
        done.set()
    drawer = threading.Thread(target=draw)
    drawer.start()
    time.sleep(0.02)  # the drawing is under way
    while not done.is_set():
        status, seconds = get("/healthz")
        worst = max(worst, seconds)
        probes += 1
        time.sleep(0.005)
    drawer.join()
    print(f"picture {i}: status {drawn['status']}, {drawn['seconds'] * 1000:.0f} ms")
print(f"/healthz probes: {probes}, worst latency {worst * 1000:.1f} ms")
PY
other=$(grep -cvE '^(GET|HEAD) |^biaobai-service ' "$work/service.log" || true)
echo "standard error: $(wc -c <"$work/service.log") bytes, of them $other lines that are not request lines"
