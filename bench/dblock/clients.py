#!/usr/bin/env python3
"""Clients for bench/dblock/run.sh: each asks for one page after the other until the lock has
been gone for a while, and the figures are printed at the end."""

import argparse
import http.client
import os
import threading
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--pid", type=int, required=True)
    ap.add_argument("--clients", type=int, default=50)
    ap.add_argument("--lock-seconds", type=float, required=True)
    ap.add_argument("--locked-at", type=float, required=True, help="when the lock was taken")
    ap.add_argument("--paths", required=True)
    args = ap.parse_args()
    paths = [p for p in args.paths.split() if p]
    # Times are counted from the moment the lock was taken (wall clock, as the caller saw it).
    start = time.monotonic() - (time.time() - args.locked_at)
    end = start + args.lock_seconds + 10
    results = []  # (started, finished, status)
    lock = threading.Lock()

    def client(n):
        i = n
        while time.monotonic() < end:
            path = paths[i % len(paths)]
            i += 1
            began = time.monotonic()
            try:
                conn = http.client.HTTPConnection("127.0.0.1", args.port, timeout=60)
                conn.request("GET", path)
                status = conn.getresponse().status
                conn.close()
            except Exception:  # a time-out or a refused connection
                status = "error"
            with lock:
                results.append((began - start, time.monotonic() - start, status))

    fds = [0]
    stop = threading.Event()

    def sample_fds():
        while not stop.is_set():
            try:
                fds[0] = max(fds[0], len(os.listdir(f"/proc/{args.pid}/fd")))
            except OSError:
                pass
            stop.wait(0.2)

    sampler = threading.Thread(target=sample_fds)
    sampler.start()
    threads = [threading.Thread(target=client, args=(n,)) for n in range(args.clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    stop.set()
    sampler.join()

    lock_end = args.lock_seconds
    during = [r for r in results if r[0] < lock_end]
    print(f"dblock: {args.clients} clients, article table locked for {lock_end:.0f} s; "
          f"{len(during)} requests started during the lock")

    def pct(values, p):
        values = sorted(values)
        return values[min(len(values) - 1, int(p / 100 * len(values)))] if values else 0

    by_status = {}
    for began, finished, status in during:
        by_status.setdefault(status, []).append(finished - began)
    for status, latencies in sorted(by_status.items(), key=lambda kv: str(kv[0])):
        print(f"dblock:   during the lock: {status}: {len(latencies)} answers, latency "
              f"p50 {pct(latencies, 50):.2f} s, p90 {pct(latencies, 90):.2f} s, "
              f"max {max(latencies):.2f} s")
    step = 5
    for t0 in range(0, int(lock_end) + 10, step):
        counts = {}
        for began, finished, status in results:
            if t0 <= finished < t0 + step:
                counts[status] = counts.get(status, 0) + 1
        shown = ", ".join(f"{k}: {v}" for k, v in sorted(counts.items(), key=lambda kv: str(kv[0])))
        print(f"dblock:   answered in {t0:2d}-{t0 + step:2d} s: {shown or 'nothing'}")
    ok_after = [finished for began, finished, status in results
                if status == 200 and finished >= lock_end]
    if ok_after:
        print(f"dblock:   first page after the lock ended: {min(ok_after) - lock_end:+.2f} s")
    print(f"dblock:   most file descriptors held by the server: {fds[0]}")


if __name__ == "__main__":
    main()
