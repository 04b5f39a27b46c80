#!/usr/bin/env python3
"""Loopback ports for tests. Servers of the tests' own take port 0; only the
builds with an address compiled in need a fixed port, and that port is checked
once before their tests (a ctest fixture), with the program holding it named.

  ports.py check PORT   exit 0 when 127.0.0.1:PORT is free, else say who has it
  ports.py free         print a port that was free a moment ago (for servers
                        such as nginx that cannot be told to take port 0)

biaobai-service started on port 0 says which address and port it took in its
log; every test reads the port with service_port.
"""
import glob
import os
import re
import socket
import sys

_SERVICE_LISTENING = re.compile(r"listening on (?:\d+\.\d+\.\d+\.\d+|\[[0-9a-f:.]*\]):(\d+)")


def service_port(log_line):
    """The port in biaobai-service's "listening on ADDRESS:PORT" log line (say,
    127.0.0.1:PORT or [::]:PORT), or None for any other line."""
    match = _SERVICE_LISTENING.search(log_line)
    return int(match.group(1)) if match else None


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


def port_is_free(port):
    # SO_REUSEADDR as every server of the tests sets it: a connection of an
    # earlier test that lingers in TIME_WAIT does not count as taken.
    with socket.socket() as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(('127.0.0.1', port))
            probe.listen()
            return True
        except OSError:
            return False


def _listening_inodes(port):
    inodes = set()
    for table in ('/proc/net/tcp', '/proc/net/tcp6'):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if int(fields[1].rsplit(':', 1)[1], 16) == port and fields[3] == '0A':  # LISTEN
                inodes.add(fields[9])
    return inodes


def holders(port):
    """'PID COMMAND LINE' of each process listening on the port that this user may see."""
    wanted = {f'socket:[{inode}]' for inode in _listening_inodes(port)}
    found = []
    for fd in glob.glob('/proc/[0-9]*/fd/*'):
        try:
            if os.readlink(fd) not in wanted:
                continue
            pid = fd.split('/')[2]
            with open(f'/proc/{pid}/cmdline', 'rb') as f:
                command = f.read().replace(b'\0', b' ').decode(errors='replace').strip()
        except OSError:
            continue
        entry = f'{pid} {command[:200]}'
        if entry not in found:
            found.append(entry)
    return found


def describe_taken(port):
    who = holders(port)
    if who:
        return f'127.0.0.1:{port} is taken by process ' + '; by process '.join(who)
    if _listening_inodes(port):
        return f'127.0.0.1:{port} is taken by a process that this user cannot see (another user or namespace)'
    return f'127.0.0.1:{port} cannot be bound (`ss -ltnp` shows what holds it)'


def main(args):
    if args[:1] == ['free'] and len(args) == 1:
        print(free_port())
        return 0
    if args[:1] == ['check'] and len(args) == 2:
        port = int(args[1])
        if port_is_free(port):
            print(f'127.0.0.1:{port} is free')
            return 0
        print(f'{describe_taken(port)}; the tests built for this fixed port cannot run until it is free')
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
