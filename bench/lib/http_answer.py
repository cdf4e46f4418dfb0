"""Reads one HTTP/1.1 answer off a socket: the benchmarks' scripts share it.

    from http_answer import read_answer  (with bench/lib on sys.path)
"""


def read_answer(sock):
    """Reads the head and the body of one answer, which must carry Content-Length, from `sock`.

    Returns (head, body): the head without the blank line that ends it, the body exactly
    Content-Length bytes long. Raises RuntimeError when the peer closes early or the answer
    has no Content-Length.
    """
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise RuntimeError("the server closed before the head ended")
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = None
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    if length is None:
        raise RuntimeError("the answer has no Content-Length")
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            raise RuntimeError("the body was cut short")
        body += chunk
    return head, body[:length]
