"""A real SMTP server (aiosmtpd) for the mail tests, on a loopback address and a port the OS
chooses. It prints "PORT <n>" once it listens, then serves until it is killed.

Everything it receives is written to --out:
  auth-<n>.json      each login attempt: mechanism, login, password, tls, success
  envelope-<n>.json  each accepted message: mail_from, rcpt_tos, mail_options, tls, login
  message-<n>.eml    the message bytes as received, dot-stuffing undone

Options: --tls CERT KEY  offer STARTTLS and require it before AUTH and MAIL;
         --user U --password P  the only credentials accepted (AUTH is required);
         --standard-login  ask LOGIN's usual "Username:" / "Password:" instead of aiosmtpd's
                           own "User Name\\0" / "Password\\0".
         --hold-rcpt N  the recipient after the first N is held: "held" is written to --out
                        and the answer waits until the client goes away (a server that stalls
                        while a client sends; the client is killed meanwhile).
A recipient whose local part is "refused" gets 550.
"""

import argparse
import asyncio
import itertools
import json
import logging
import os
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

messages = itertools.count(1)
logins = itertools.count(1)


def write(out, name, data):
    path = os.path.join(out, name)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path + ".tmp", mode) as f:
        f.write(data)
    os.rename(path + ".tmp", path)  # readers never see half a file


class Handler:
    def __init__(self, out, hold_rcpt=None):
        self.out = out
        self.hold_rcpt = hold_rcpt
        self.recipients = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        self.recipients += 1
        if self.hold_rcpt is not None and self.recipients == self.hold_rcpt + 1:
            write(self.out, "held", address)
            while server.transport is not None and not server.transport.is_closing():
                await asyncio.sleep(0.05)
            return "421 4.3.0 closing"
        if address.split("@")[0] == "refused":
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        n = next(messages)
        data = session.auth_data
        login = data.login.decode() if isinstance(data, LoginPassword) else None
        write(self.out, "envelope-%d.json" % n, json.dumps({
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "mail_options": envelope.mail_options,
            "tls": session.ssl is not None,
            "login": login,
        }))
        write(self.out, "message-%d.eml" % n, envelope.original_content)
        return "250 2.0.0 Message accepted"


class StandardLoginSMTP(SMTP):
    AuthLoginUsernameChallenge = "Username:"
    AuthLoginPasswordChallenge = "Password:"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--out", required=True)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--standard-login", action="store_true")
    parser.add_argument("--hold-rcpt", type=int)
    args = parser.parse_args()
    # The tests look at what arrived, and provoke failures on purpose: aiosmtpd's warnings
    # and tracebacks about them would only bury the test output.
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == args.user.encode()
              and auth_data.password == args.password.encode())
        write(args.out, "auth-%d.json" % next(logins), json.dumps({
            "mechanism": mechanism,
            "login": auth_data.login.decode(errors="replace"),
            "password": auth_data.password.decode(errors="replace"),
            "tls": session.ssl is not None,
            "success": ok,
        }))
        return AuthResult(success=ok, handled=False)

    tls_context = None
    if args.tls:
        tls_context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls_context.load_cert_chain(*args.tls)

    cls = StandardLoginSMTP if args.standard_login else SMTP
    handler = Handler(args.out, args.hold_rcpt)

    def factory():
        return cls(handler, hostname="localhost", enable_SMTPUTF8=True,
                   decode_data=False, tls_context=tls_context,
                   require_starttls=tls_context is not None,
                   auth_required=True, auth_require_tls=tls_context is not None,
                   authenticator=authenticator)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(factory, host=args.host, port=0))
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    loop.run_forever()


if __name__ == "__main__":
    main()
