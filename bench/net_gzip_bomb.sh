#!/usr/bin/env bash
# Peak memory of HttpReadFile against a server that answers with a gzip bomb as
# an unasked-for transfer coding: about 260 KB on the wire that inflate to 256 MiB
# of zeros. Prints the body size kept and the fetching process's peak resident size.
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
while True:
    connection, _ = listener.accept()
    connection.recv(65536)
    head = f"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nConnection: close\r\n\r\n".encode()
    try:
        connection.sendall(head + bomb)
    except OSError:
        pass
    connection.close()
PY
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
read -r port wire <"$work/port"
echo "on the wire: $wire bytes"
/usr/bin/time -f "peak resident size: %M KiB" "$bench" "http://127.0.0.1:$port/bomb" 2>&1 | \
  awk 'NF == 2 { printf "kept: %d bytes in %.2f s\n", $2, $1; next } { print }'
