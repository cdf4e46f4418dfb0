"""Writes the exact bytes of one HTTP/1.1 answer (status line, header fields, body) to a file.

    python3 bench/lib/response_bytes.py PORT PATH OUT [HEADER: VALUE ...]

GET PATH from 127.0.0.1:PORT with Host 127.0.0.1:PORT (as wrk sends it) and the headers given;
the answer must carry Content-Length. For the zero-work server, which answers with these bytes.
"""
import socket
import sys

port, path, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
extra = "".join(h + "\r\n" for h in sys.argv[4:])
request = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n{extra}\r\n".encode()
with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
    s.sendall(request)
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(65536)
        if not chunk:
            sys.exit("response_bytes: the server closed before the head ended")
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = None
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    if length is None:
        sys.exit("response_bytes: the answer has no Content-Length")
    while len(body) < length:
        chunk = s.recv(65536)
        if not chunk:
            sys.exit("response_bytes: the body was cut short")
        body += chunk
with open(out, "wb") as f:
    f.write(head + b"\r\n\r\n" + body[:length])
