"""Writes the exact bytes of one HTTP/1.1 answer (status line, header fields, body) to a file.

    python3 bench/lib/response_bytes.py PORT PATH OUT [HEADER: VALUE ...]

GET PATH from 127.0.0.1:PORT with Host 127.0.0.1:PORT (as wrk sends it) and the headers given;
the answer must carry Content-Length. For the zero-work server, which answers with these bytes.
"""
import socket
import sys

from http_answer import read_answer

port, path, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
extra = "".join(h + "\r\n" for h in sys.argv[4:])
request = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n{extra}\r\n".encode()
with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
    s.sendall(request)
    try:
        head, body = read_answer(s)
    except RuntimeError as err:
        sys.exit(f"response_bytes: {err}")
with open(out, "wb") as f:
    f.write(head + b"\r\n\r\n" + body)
