"""Opens N keep-alive connections to the server, sends one request on each and reads the whole
answer, keeps them all open and prints the server's VmRSS before and with them.

    keepalive.py PORT PID N PATH
"""
import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from http_answer import read_answer  # noqa: E402


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


def read_response(sock):
    head, _ = read_answer(sock)
    return head.split(b"\r\n")[0].decode()


def main():
    port, pid, n, path = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    request = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
    before = rss_kb(pid)
    socks = []
    # Connect all first, then send on all, then read all: the server holds every one at once.
    for _ in range(n):
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        socks.append(s)
    for s in socks:
        s.sendall(request)
    statuses = {}
    for s in socks:
        status = read_response(s)
        statuses[status] = statuses.get(status, 0) + 1
    time.sleep(0.5)
    held = rss_kb(pid)
    # Every connection still open: a second request on each is answered.
    for s in socks:
        s.sendall(request)
    for s in socks:
        read_response(s)
    again = rss_kb(pid)
    for s in socks:
        s.close()
    print(f"{before} {held} {again} {' / '.join(f'{v}x {k}' for k, v in statuses.items())}")


main()
