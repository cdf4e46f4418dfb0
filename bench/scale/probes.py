"""Load shapes for bench/scale that wrk does not make, against a server on 127.0.0.1.

    probes.py burst PORT PATH N [HEADER...]
        N connections opened first, then one GET each sent at once; prints
        "LAST_MS STATUS:COUNT,..." (the last answer's time after the sends).
    probes.py writer PORT AUTH PATH BODY_FILE INTERVAL_MS [OTHER_BODY_FILE]
        an administrator posting the form in BODY_FILE (urlencoded) to PATH every INTERVAL_MS
        until SIGTERM (an article saved as it is: the main page and the article's pages go
        stale); prints "saves N statuses S" then.
    probes.py stall PORT CONNS PATH [HEADER...]
        CONNS connections probing /healthz one request after another; after a second of
        probing, one GET PATH with the headers is sent on a connection of its own; probing goes
        on for two seconds after its answer. Prints "BEFORE_MS DURING_MS PATH_MS": the longest
        probe before it, the longest probe from its send to a second after its answer, and its
        own time.
    probes.py timed PORT ROUNDS PATH [HEADER...]
        ROUNDS GETs of PATH one after another on one connection; prints "MEDIAN_MS P90_MS".
    probes.py visit PORT CONNS LIST_FILE [HEADER...]
        GETs every path of LIST_FILE (one a line) on CONNS connections; prints "PAGES STATUS:N".
    probes.py hostile PORT CONNS SECONDS SEARCH_PATH ARTICLE_LIST
        CONNS connections looping GET SEARCH_PATH for SECONDS, while /readyz is checked every
        0.3 s and articles of ARTICLE_LIST (one path a line, each fetched once) are fetched one
        after another; prints "READYZ_FAILED READYZ_CHECKS ARTICLE_P99_MS ARTICLES SEARCH_STATUS".
    probes.py slow PORT PATH N
        N connections that ask for PATH with a small receive window and read nothing after the
        status line; prints "ready" once every one has its status line, then holds them until
        stdin closes.
"""
import signal
import socket
import sys
import threading
import time


def connect(port, rcvbuf=None):
    s = socket.socket()
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    s.settimeout(60)
    s.connect(("127.0.0.1", port))
    return s


def request(port, path, headers, method="GET", body=b""):
    extra = "".join(h + "\r\n" for h in headers)
    head = f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n{extra}"
    if body:
        head += f"Content-Length: {len(body)}\r\n"
    return (head + "\r\n").encode() + body


class Reader:
    """Reads answers (with Content-Length) one after another from a socket."""

    def __init__(self, sock):
        self.sock, self.data = sock, b""

    def answer(self):
        while b"\r\n\r\n" not in self.data:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            self.data += chunk
        head, _, rest = self.data.partition(b"\r\n\r\n")
        status = int(head.split(b" ", 2)[1])
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        while len(rest) < length:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise ConnectionError("closed")
            rest += chunk
        self.data = rest[length:]
        return status, rest[:length]


def get(sock, reader, port, path, headers=()):
    sock.sendall(request(port, path, headers))
    return reader.answer()


def statuses(counts):
    return ",".join(f"{k}:{v}" for k, v in sorted(counts.items()))


def burst(port, path, n, headers):
    socks = [connect(port) for _ in range(n)]
    payload = request(port, path, headers)
    results = [None] * n

    def read(i):
        try:
            results[i] = (Reader(socks[i]).answer()[0], time.monotonic())
        except OSError:
            results[i] = (0, time.monotonic())

    threads = [threading.Thread(target=read, args=(i,)) for i in range(n)]
    start = time.monotonic()
    for s in socks:
        s.sendall(payload)
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    counts = {}
    for status, _ in results:
        counts[status] = counts.get(status, 0) + 1
    last = max(at for _, at in results) - start
    print(f"{last * 1000:.1f} {statuses(counts)}")


def writer(port, auth, path, body_file, interval_ms, other_file=None):
    sock = connect(port)
    reader = Reader(sock)
    # With a second form, the saves take turns between the two (each one a change).
    bodies = [open(f, "rb").read() for f in ([body_file, other_file] if other_file else [body_file])]
    headers = [f"Authorization: Basic {auth}", "Content-Type: application/x-www-form-urlencoded",
               f"Origin: http://127.0.0.1:{port}"]
    counts, saves = {}, 0
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    next_at = time.monotonic()
    while not stop.is_set():
        sock.sendall(request(port, path, headers, "POST", bodies[saves % len(bodies)]))
        status, _ = reader.answer()
        counts[status] = counts.get(status, 0) + 1
        saves += 1
        next_at += interval_ms / 1000
        stop.wait(max(0, next_at - time.monotonic()))
    print(f"saves {saves} statuses {statuses(counts)}", flush=True)


def stall(port, conns, path, headers):
    sys.setswitchinterval(0.0002)
    worst = {"before": 0.0, "during": 0.0}
    phase = ["before"]
    done = threading.Event()

    def probe():
        s = connect(port)
        r = Reader(s)
        while not done.is_set():
            t0 = time.monotonic()
            get(s, r, port, "/healthz")
            took = time.monotonic() - t0
            key = phase[0]
            if key in worst:
                worst[key] = max(worst[key], took)

    threads = [threading.Thread(target=probe) for _ in range(conns)]
    for t in threads:
        t.start()
    time.sleep(1)
    s = connect(port)
    phase[0] = "during"
    t0 = time.monotonic()
    get(s, Reader(s), port, path, headers)
    own = time.monotonic() - t0
    time.sleep(1)
    phase[0] = "after"
    done.set()
    for t in threads:
        t.join()
    print(f"{worst['before'] * 1000:.1f} {worst['during'] * 1000:.1f} {own * 1000:.1f}")


def timed(port, rounds, path, headers):
    s = connect(port)
    r = Reader(s)
    took = []
    for _ in range(rounds):
        t0 = time.monotonic()
        status, _ = get(s, r, port, path, headers)
        took.append(time.monotonic() - t0)
        if status != 200:
            sys.exit(f"probes timed: {path} answered {status}")
    took.sort()
    print(f"{took[len(took) // 2] * 1000:.2f} {took[int(len(took) * 0.9)] * 1000:.2f}")


def visit(port, conns, list_file, headers):
    paths = [p.strip() for p in open(list_file) if p.strip()]
    counts, lock, at = {}, threading.Lock(), [0]

    def work():
        s = connect(port)
        r = Reader(s)
        while True:
            with lock:
                if at[0] >= len(paths):
                    return
                path = paths[at[0]]
                at[0] += 1
            status, _ = get(s, r, port, path, headers)
            with lock:
                counts[status] = counts.get(status, 0) + 1

    threads = [threading.Thread(target=work) for _ in range(conns)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(f"{len(paths)} {statuses(counts)}")


def hostile(port, conns, seconds, search_path, article_list):
    articles = [p.strip() for p in open(article_list) if p.strip()]
    end = time.monotonic() + seconds
    search_counts, lock = {}, threading.Lock()

    def search():
        s = connect(port)
        r = Reader(s)
        while time.monotonic() < end:
            status, _ = get(s, r, port, search_path)
            with lock:
                search_counts[status] = search_counts.get(status, 0) + 1

    readyz = {"checks": 0, "failed": 0}

    def check():
        while time.monotonic() < end:
            s = connect(port)
            s.settimeout(2)
            try:
                status, _ = get(s, Reader(s), port, "/readyz")
            except OSError:
                status = 0
            s.close()
            readyz["checks"] += 1
            readyz["failed"] += status != 200
            time.sleep(0.3)

    took = []

    def fetch():
        s = connect(port)
        r = Reader(s)
        for path in articles:
            if time.monotonic() >= end:
                return
            t0 = time.monotonic()
            get(s, r, port, path)
            took.append(time.monotonic() - t0)

    threads = [threading.Thread(target=search) for _ in range(conns)]
    threads += [threading.Thread(target=check), threading.Thread(target=fetch)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    took.sort()
    p99 = took[min(len(took) - 1, int(len(took) * 0.99))] * 1000 if took else 0
    print(f"{readyz['failed']} {readyz['checks']} {p99:.1f} {len(took)} {statuses(search_counts)}")


def slow(port, path, n):
    socks = []
    for _ in range(n):
        s = connect(port, rcvbuf=128 * 1024)
        s.sendall(request(port, path, []))
        socks.append(s)
    for s in socks:
        got = b""
        while len(got) < 12:
            chunk = s.recv(12 - len(got))
            if not chunk:
                break
            got += chunk
    print("ready", flush=True)
    sys.stdin.read()


def main(argv):
    kind, port = argv[1], int(argv[2])
    if kind == "burst":
        burst(port, argv[3], int(argv[4]), argv[5:])
    elif kind == "writer":
        writer(port, argv[3], argv[4], argv[5], int(argv[6]), argv[7] if len(argv) > 7 else None)
    elif kind == "stall":
        stall(port, int(argv[3]), argv[4], argv[5:])
    elif kind == "timed":
        timed(port, int(argv[3]), argv[4], argv[5:])
    elif kind == "visit":
        visit(port, int(argv[3]), argv[4], argv[5:])
    elif kind == "hostile":
        hostile(port, int(argv[3]), float(argv[4]), argv[5], argv[6])
    elif kind == "slow":
        slow(port, argv[3], int(argv[4]))
    else:
        sys.exit(f"probes: unknown probe {kind}")


if __name__ == "__main__":
    main(sys.argv)
