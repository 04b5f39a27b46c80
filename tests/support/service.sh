# Sourced by shell scripts (the benchmarks): the service started the one way the
# tests start it, tests/support/service_runner.py, on a free loopback port.
#   start_service BINARY LOG [--threads N] [--port N]
# sets service_port, and service_pid: the runner, which stops the service when
# sent SIGTERM or when the script that started it ends.
start_service() {
  local binary=$1 log=$2
  shift 2
  coproc SERVICE_RUNNER {
    exec /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/service_runner.py" --log "$log" "$@" "$binary"
  }
  service_pid=$SERVICE_RUNNER_PID
  service_port=""
  # The runner says why when the service does not start.
  read -r -t 90 service_port <&"${SERVICE_RUNNER[0]}" || true
  [ -n "$service_port" ]
}
