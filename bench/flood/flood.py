#!/usr/bin/env python3
"""Connection and memory figures of a running server (bench/flood/run.sh starts it).

  flood.py PORT PID flood N       N silent connections, then three readers: how long each
                                  waits for the main page (or how it was refused)
  flood.py PORT PID bodies N SIZE N connections each send one POST body of SIZE bytes and
                                  stay open: the server's VmRSS then, and after they close

Prints one line per figure. Never fails on speed.
"""
import asyncio
import resource
import sys
import time


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


async def read_response(reader):
    """Reads one response with a Content-Length body; returns the status code."""
    head = await reader.readuntil(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    length = 0
    for line in lines[1:]:
        if line.lower().startswith("content-length:"):
            length = int(line.split(":", 1)[1])
    await reader.readexactly(length)
    return status


async def reader_once(port, timeout):
    start = time.monotonic()
    try:
        r, w = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port), timeout)
        w.write(b"GET / HTTP/1.1\r\nHost: bench\r\n\r\n")
        status = await asyncio.wait_for(read_response(r), timeout)
        w.close()
        return f"{time.monotonic() - start:.3f} s (status {status})"
    except asyncio.TimeoutError:
        return f"no answer within {timeout} s"
    except (ConnectionError, asyncio.IncompleteReadError, OSError) as e:
        return f"refused after {time.monotonic() - start:.3f} s ({type(e).__name__})"


async def flood(port, pid, n):
    conns = []
    start = time.monotonic()
    for i in range(0, n, 500):
        batch = [asyncio.open_connection("127.0.0.1", port) for _ in range(min(500, n - i))]
        for result in await asyncio.gather(*batch, return_exceptions=True):
            if not isinstance(result, Exception):
                conns.append(result)
    print(f"flood: {len(conns)} of {n} silent connections open after "
          f"{time.monotonic() - start:.1f} s; server RSS {rss_mb(pid):.1f} MB")
    for i in range(3):
        print(f"flood: reader {i + 1}: {await reader_once(port, 70)}")
    for _, w in conns:
        w.close()


async def bodies(port, pid, n, size):
    body = b"x" * size
    head = (f"POST / HTTP/1.1\r\nHost: bench\r\nContent-Length: {size}\r\n\r\n").encode()
    before = rss_mb(pid)

    async def one():
        r, w = await asyncio.open_connection("127.0.0.1", port)
        w.write(head + body)
        await w.drain()
        status = await read_response(r)
        return status, w

    results = []
    for i in range(0, n, 50):
        results += await asyncio.gather(*[one() for _ in range(min(50, n - i))],
                                        return_exceptions=True)
    ok = [x for x in results if not isinstance(x, Exception)]
    statuses = sorted({s for s, _ in ok})
    await asyncio.sleep(1)
    held = rss_mb(pid)
    for _, w in ok:
        w.close()
    await asyncio.sleep(2)
    after = rss_mb(pid)
    print(f"bodies: {n} connections x {size} bytes ({len(ok)} answered, statuses {statuses}): "
          f"RSS {before:.1f} MB before, {held:.1f} MB while they stay open, "
          f"{after:.1f} MB after they closed")


def main():
    port, pid, mode = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    if mode == "flood":
        asyncio.run(flood(port, pid, int(sys.argv[4])))
    else:
        asyncio.run(bodies(port, pid, int(sys.argv[4]), int(sys.argv[5])))


if __name__ == "__main__":
    main()
