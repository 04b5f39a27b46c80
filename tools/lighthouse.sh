#!/usr/bin/env bash
# Lighthouse (phone profile) on the service's web page, against a service
# started here on loopback: the bare page and a page with a picture, RUNS times
# each, with each run's four scores and the median performance. For developers,
# not CI: it takes a minute or more and fetches Lighthouse from the npm registry
# on first use.
#
#   tools/lighthouse.sh [SERVICE_BINARY]    (default build/default/service/biaobai-service)
#   RUNS=3 KEEP=DIR tools/lighthouse.sh     (KEEP: where the JSON reports go)
set -euo pipefail
cd "$(dirname "$0")/.."
LIGHTHOUSE_VERSION=12.2.3
binary=${1:-build/default/service/biaobai-service}
runs=${RUNS:-3}
export CHROME_PATH=${CHROME_PATH:-/usr/bin/chromium}
work=$(mktemp -d)
reports=${KEEP:-$work}
mkdir -p "$reports"

# The service lives as long as this script's end of the pipe.
exec {service_in}> >(exec python3 tests/support/service_runner.py --log "$work/service.log" "$binary" \
                       >"$work/port")
trap 'exec {service_in}>&-; sleep 0.5; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  [ -s "$work/port" ] && break
  sleep 0.1
done
port=$(head -n1 "$work/port")
[ -n "$port" ] || { echo "lighthouse.sh: the service did not start" >&2; cat "$work/service.log" >&2; exit 1; }

for page in bare picture; do
  target=/
  [ $page = picture ] && target='/?id=3&name=%E5%BC%A0%E4%B8%89'
  for run in $(seq "$runs"); do
    npx -y "lighthouse@$LIGHTHOUSE_VERSION" "http://127.0.0.1:$port$target" --quiet \
      --form-factor=mobile --screenEmulation.mobile --chrome-flags="--headless=new --no-sandbox" \
      --output=json --output-path="$reports/$page-$run.json"
  done
done

python3 - "$reports" "$runs" <<'EOF'
import json, statistics, sys
folder, runs = sys.argv[1], int(sys.argv[2])
for page in ("bare", "picture"):
    performance = []
    for run in range(1, runs + 1):
        report = json.load(open(f"{folder}/{page}-{run}.json"))
        scores = {key: round(100 * category["score"]) for key, category in report["categories"].items()}
        performance.append(scores["performance"])
        failed = [key for key, audit in report["audits"].items()
                  if audit["score"] is not None and audit["score"] < 1 and audit["scoreDisplayMode"] in
                  ("binary", "numeric", "metricSavings")]
        print(f"{page} run {run}: " + " ".join(f"{k}={v}" for k, v in scores.items()) +
              (f"  below 1: {', '.join(sorted(failed))}" if failed else ""))
    print(f"{page}: performance median {statistics.median(performance)}, "
          f"range {min(performance)}-{max(performance)}")
EOF
