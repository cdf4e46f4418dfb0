"""A scripted SMTP server for faults a real server cannot make. It listens on a loopback
address and a port the OS chooses, prints "PORT <n>", then serves one connection after
another with the replies of --scenario until it is killed. Every byte received is appended to
--out before the reply goes out, so a client that has its reply finds its bytes there.
"""

import argparse
import base64
import socket
import time


def b64(text):
    return base64.b64encode(text.encode()).decode()


DEFAULT = {
    "greeting": ["220 scripted ESMTP"],
    "EHLO": ["250-scripted", "250-8BITMIME", "250-SMTPUTF8", "250 AUTH LOGIN PLAIN"],
    "HELO": ["250 scripted"],
    "STARTTLS": ["454 4.7.0 TLS not available"],
    "AUTH": ["334 " + b64("Username:"), "334 " + b64("Password:"), "235 2.7.0 Accepted"],
    "MAIL": ["250 2.1.0 Ok"],
    "RCPT": ["250 2.1.5 Ok"],
    "DATA": ["354 End data with <CR><LF>.<CR><LF>"],
    "end of data": ["250 2.0.0 Queued"],
    "QUIT": ["221 2.0.0 Bye"],
}

SCENARIOS = {
    "default": {},
    "no-auth": {"EHLO": ["250-scripted", "250 8BITMIME"]},
    # One of the two MAIL FROM extensions offered, or neither.
    "8bitmime-only": {"EHLO": ["250-scripted", "250-8BITMIME", "250 AUTH LOGIN"]},
    "smtputf8-only": {"EHLO": ["250-scripted", "250-SMTPUTF8", "250 AUTH LOGIN"]},
    "no-mail-extensions": {"EHLO": ["250-scripted", "250 AUTH LOGIN"]},
    "helo-only": {"EHLO": ["502 5.5.2 Error: command not recognized"]},
    "user-name": {"AUTH": ["334 " + b64("User Name:")]},
    "username-colons": {"AUTH": ["334 " + b64("Username::")]},
    "refused-recipient": {"RCPT": ["550 5.1.1 <refused@example.org>: Recipient address rejected"]},
    "multiline-refusal": {"MAIL": ["553-5.7.1 Sender refused", "553 5.7.1 see policy"]},
    # STARTTLS accepted, then a forged reply in the same packet, before any handshake.
    "starttls-injection": {
        "EHLO": ["250-scripted", "250-STARTTLS", "250 AUTH LOGIN"],
        "STARTTLS": ["220 2.0.0 Ready to start TLS\r\n250 2.0.0 forged"],
    },
    # Accepts the connection and never says a word.
    "silent": {"greeting": None},
    # Sends a never-ending greeting, one byte at a time.
    "drip": {"greeting": "drip"},
}


def send(conn, lines):
    conn.sendall(("\r\n".join(lines) + "\r\n").encode())


class Connection:
    def __init__(self, conn, out):
        self.conn = conn
        self.out = out
        self.buffer = b""

    def log(self, data):
        with open(self.out, "ab") as f:
            f.write(data)

    def readline(self):
        while b"\n" not in self.buffer:
            chunk = self.conn.recv(65536)
            if not chunk:
                return None
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        line += b"\n"
        self.log(line)
        return line


def serve(conn, out, script):
    c = Connection(conn, out)
    greeting = script["greeting"]
    if greeting is None:
        while c.readline() is not None:
            pass
        return
    if greeting == "drip":
        while True:
            conn.sendall(b"2")
            time.sleep(0.05)
    send(conn, greeting)
    while True:
        line = c.readline()
        if line is None:
            return
        verb = line.decode(errors="replace").strip().split(" ")[0].upper()
        if verb == "AUTH":
            replies = script["AUTH"]
            for i, reply in enumerate(replies):
                send(conn, [reply])
                if not reply.startswith("334"):
                    break
                answer = c.readline()
                if answer is None:
                    return
                if answer.strip() == b"*":
                    send(conn, ["501 5.7.0 Authentication cancelled"])
                    break
                if i == len(replies) - 1:
                    send(conn, ["535 5.7.8 No more challenges"])
            continue
        if verb == "DATA":
            send(conn, script["DATA"])
            while True:
                data = c.readline()
                if data is None:
                    return
                if data == b".\r\n":
                    break
            send(conn, script["end of data"])
            continue
        if verb in ("EHLO", "HELO", "STARTTLS", "MAIL", "RCPT", "QUIT"):
            send(conn, script[verb])
            if verb == "QUIT":
                return
            continue
        send(conn, ["500 5.5.2 Error: command not recognized"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--out", required=True)
    parser.add_argument("--scenario", required=True, choices=sorted(SCENARIOS))
    args = parser.parse_args()
    script = dict(DEFAULT)
    script.update(SCENARIOS[args.scenario])

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind((args.host, 0))
    listener.listen(8)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        try:
            serve(conn, args.out, script)
        except OSError:
            pass
        finally:
            conn.close()


if __name__ == "__main__":
    main()
