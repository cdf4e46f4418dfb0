#!/usr/bin/env python3
"""Reads article pages one after another on one keep-alive connection and prints their times.

    articles.py PORT PATH...        (paths such as /article/gen-1; each read once, in order)

Prints "p50-ms p99-ms count failures": the time of each answer from the request's start to the
last byte of its body. Every path is a page the server has not built yet when it is given
once, so each answer is a page made anew.
"""
import http.client
import sys
import time


def main():
    port, paths = int(sys.argv[1]), sys.argv[2:]
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    times, failures = [], 0
    for path in paths:
        start = time.perf_counter()
        try:
            conn.request("GET", path)
            response = conn.getresponse()
            response.read()
            if response.status != 200:
                failures += 1
        except (OSError, http.client.HTTPException):
            failures += 1
            conn.close()
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            continue
        times.append((time.perf_counter() - start) * 1000)
    times.sort()
    pick = lambda q: times[min(len(times) - 1, int(q * len(times)))] if times else 0.0
    print(f"{pick(0.5):.2f} {pick(0.99):.2f} {len(times)} {failures}")


if __name__ == "__main__":
    main()
