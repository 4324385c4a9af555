"""A real submission server for interop tests: aiosmtpd on 127.0.0.1 with AUTH and either
STARTTLS required or implicit TLS. Every message it takes is parsed with Python's own e-mail
package and written as JSON to the output folder. Prints "READY <port>" once it listens and
stops when its standard input closes."""

import argparse
import json
import os
import socket
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult
import email
from email import policy


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Store:
    def __init__(self, out_dir):
        self.out_dir = out_dir
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        msg = email.message_from_bytes(envelope.content, policy=policy.default)
        headers = {}
        for name in ("From", "To", "Subject", "Date", "Message-ID", "MIME-Version",
                     "Content-Type", "Content-Transfer-Encoding"):
            value = msg[name]
            headers[name] = None if value is None else str(value)
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "header_order": list(msg.keys()),
            "headers": headers,
            "charset": msg.get_content_charset(),
            "body": msg.get_content(),
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "authenticated": bool(session.authenticated),
            "login": session.login_data.login.decode("utf-8") if session.login_data else None,
        }
        self.count += 1
        path = os.path.join(self.out_dir, "message-%d.json" % self.count)
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False)
        os.replace(path + ".tmp", path)
        return "250 2.0.0 Message accepted for delivery"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--implicit-tls", action="store_true")
    args = parser.parse_args()

    user = args.user.encode("utf-8")
    password = args.password.encode("utf-8")

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = auth_data.login == user and auth_data.password == password
        # handled=False lets aiosmtpd send its own 535 reply.
        return AuthResult(success=ok, handled=False)

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    port = free_port()
    options = dict(hostname="127.0.0.1", port=port, authenticator=authenticator, enable_SMTPUTF8=True)
    if args.implicit_tls:
        # This aiosmtpd only counts STARTTLS as encryption for its AUTH check; here the whole
        # connection is TLS from the first byte.
        controller = Controller(Store(args.out), ssl_context=context, auth_require_tls=False, **options)
    else:
        controller = Controller(Store(args.out), tls_context=context, require_starttls=True,
                                auth_require_tls=True, **options)
    controller.start()
    print("READY %d" % port, flush=True)
    sys.stdin.read()
    controller.stop()


if __name__ == "__main__":
    main()
