#!/usr/bin/python3
"""Internal errors at a steady rate against a mail server that never answers.

    errors_load.py SMTP_PORT APP_PORT APP_PID RATE SECONDS PATH

Listens on 127.0.0.1:SMTP_PORT as the mail server: it takes every connection and never sends
a byte (no greeting), so each SMTP client waits until it gives up. Meanwhile it starts RATE
requests a second for SECONDS, each on a new connection, for PATH (a page that fails with an
internal error), whatever the earlier ones are doing (open loop), and waits up to 45 s for the
last answers. It samples the server's open file descriptors every 0.25 s.

Prints one line of figures:
    requests answered statuses p50_ms p90_ms p99_ms max_ms fds_before fds_max fds_after
    smtp_connections smtp_open_at_end
where `statuses` is like 500x1000 and fds_after is sampled 1 s after the last answer.
"""
import asyncio
import os
import resource
import sys
import time


def open_fds(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return -1


class SilentSmtp:
    """Takes connections and never answers; counts them and those the client still holds."""

    def __init__(self):
        self.accepted = 0
        self.open = 0

    async def handle(self, reader, writer):
        self.accepted += 1
        self.open += 1
        try:
            while await reader.read(4096):
                pass  # whatever the client says, no reply
        except ConnectionError:
            pass
        finally:
            self.open -= 1
            writer.close()


async def one_request(port, path, results):
    start = time.monotonic()
    status = "error"
    try:
        reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port), 45)
        writer.write(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode())
        await writer.drain()
        head = await asyncio.wait_for(reader.readline(), 45)
        parts = head.split()
        status = parts[1].decode() if len(parts) > 1 else "error"
        await asyncio.wait_for(reader.read(), 45)
        writer.close()
    except (OSError, asyncio.TimeoutError):
        status = "error"
    results.append((status, (time.monotonic() - start) * 1000))


async def main():
    smtp_port, app_port, app_pid, rate, seconds = (int(a) for a in sys.argv[1:6])
    path = sys.argv[6]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    smtp = SilentSmtp()
    server = await asyncio.start_server(smtp.handle, "127.0.0.1", smtp_port, backlog=4096)

    fds = [open_fds(app_pid)]
    fds_before = fds[0]
    sampling = True

    async def sample():
        while sampling:
            fds.append(open_fds(app_pid))
            await asyncio.sleep(0.25)

    sampler = asyncio.create_task(sample())
    results, tasks = [], []
    started = time.monotonic()
    for i in range(rate * seconds):
        delay = started + i / rate - time.monotonic()
        if delay > 0:
            await asyncio.sleep(delay)
        tasks.append(asyncio.create_task(one_request(app_port, path, results)))
    await asyncio.gather(*tasks)
    await asyncio.sleep(1)
    fds_after = open_fds(app_pid)
    sampling = False
    await sampler

    latencies = sorted(ms for status, ms in results if status != "error")
    counts = {}
    for status, _ in results:
        counts[status] = counts.get(status, 0) + 1

    def pct(p):
        if not latencies:
            return 0
        return latencies[min(len(latencies) - 1, int(p / 100 * len(latencies)))]

    statuses = ",".join(f"{s}x{n}" for s, n in sorted(counts.items()))
    print(len(results), len(latencies), statuses,
          f"{pct(50):.1f}", f"{pct(90):.1f}", f"{pct(99):.1f}",
          f"{(latencies[-1] if latencies else 0):.1f}",
          fds_before, max(fds), fds_after, smtp.accepted, smtp.open)
    server.close()


asyncio.run(main())
