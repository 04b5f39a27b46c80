#!/usr/bin/env bash
# Peak memory of HttpReadFile against a server that answers with a gzip bomb as
# an unasked-for transfer coding: about 260 KB on the wire that inflate to 256 MiB
# of zeros. Then, for comparison, a plain body without Content-Length that fills
# the 256 MiB cap. Prints the body size kept and the fetching process's peak
# resident size for each.
#   bench/net_gzip_bomb.sh [BUILD_DIR]     (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
bench="$build/bench/bench_http_read_file"
[ -x "$bench" ] || { echo "build $bench first: cmake --build --preset default --target bench_http_read_file" >&2; exit 1; }

work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

/usr/bin/python3 - "$work/port" <<'PY' &
import socket, sys, zlib
compressor = zlib.compressobj(9, zlib.DEFLATED, 31)  # gzip framing
block = bytes(1 << 20)
bomb = b"".join(compressor.compress(block) for _ in range(256)) + compressor.flush()
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(4)
open(sys.argv[1], "w").write(f"{listener.getsockname()[1]} {len(bomb)}\n")
plain = bytes(256 << 20) + b"x"
while True:
    connection, _ = listener.accept()
    request = connection.recv(65536)
    if b" /plain " in request:
        answer = [b"HTTP/1.0 200 OK\r\n\r\n", plain]
    else:
        answer = [b"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nConnection: close\r\n\r\n", bomb]
    try:
        for part in answer:
            connection.sendall(part)
    except OSError:
        pass
    connection.close()
PY
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
read -r port wire <"$work/port"
fetch() {
  /usr/bin/time -f "peak resident size: %M KiB" "$bench" "http://127.0.0.1:$port/$1" 2>&1 | \
    awk 'NF == 2 { printf "kept: %d bytes in %.2f s\n", $2, $1; next } { print }'
}
echo "== gzip bomb, $wire bytes on the wire"
fetch bomb
echo "== plain body without Content-Length, beyond the cap"
fetch plain
