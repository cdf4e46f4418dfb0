#!/usr/bin/env python3
"""Memory of a running server while pictures are uploaded (bench/pictures/run.sh starts it).

  uploads.py PORT PID AUTH FILE N    N uploads of FILE at once (one connection each, JSON
                                     answers): their statuses, the server's largest VmRSS
                                     seen while they ran, its VmHWM and its VmRSS after

Prints one line per figure. Never fails on speed.
"""
import concurrent.futures
import http.client
import sys
import threading
import time


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def upload(port, auth, name, data):
    boundary = "b0undaryb0undary"
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{name}\"\r\n"
            "Content-Type: image/jpeg\r\n\r\n").encode() + data + f"\r\n--{boundary}--\r\n".encode()
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
    try:
        conn.request("POST", "/admin/media", body, {
            "Authorization": "Basic " + auth,
            "Content-Type": "multipart/form-data; boundary=" + boundary,
            "Accept": "application/json",
        })
        response = conn.getresponse()
        response.read()
        return response.status
    except (OSError, http.client.HTTPException) as e:
        return type(e).__name__
    finally:
        conn.close()


def main():
    port, pid, auth, path, n = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5])
    with open(path, "rb") as f:
        data = f.read()
    peak = [status_kb(pid, "VmRSS")]
    running = [True]

    def sample():
        while running[0]:
            peak[0] = max(peak[0], status_kb(pid, "VmRSS"))
            time.sleep(0.02)

    sampler = threading.Thread(target=sample)
    sampler.start()
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=n) as pool:
        # Bytes after the JPEG's end make each upload another file; each is processed, and
        # the clean picture (the same for all) is stored once.
        statuses = list(pool.map(lambda i: upload(port, auth, f"photo-{i}.jpg", data + str(i).encode()),
                                 range(n)))
    elapsed = time.monotonic() - start
    running[0] = False
    sampler.join()
    counts = {}
    for s in statuses:
        counts[s] = counts.get(s, 0) + 1
    shown = ", ".join(f"{k}: {v}" for k, v in sorted(counts.items(), key=lambda kv: str(kv[0])))
    print(f"uploads: {n} at once of {len(data) / 1e6:.2f} MB in {elapsed:.1f} s; statuses {shown}")
    print(f"uploads: VmRSS at most {peak[0] / 1024:.0f} MB while they ran (VmHWM {status_kb(pid, 'VmHWM') / 1024:.0f} MB), "
          f"{status_kb(pid, 'VmRSS') / 1024:.0f} MB after")


if __name__ == "__main__":
    main()
