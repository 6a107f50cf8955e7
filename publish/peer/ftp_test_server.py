#!/usr/bin/python3
"""A pyftpdlib FTP server on 127.0.0.1 for the upload tests.

Binds a free port, prints it on one line, then serves until it is killed or
its time runs out. Every command the server receives is appended to the log
file as one line ("PASS" alone for the password), so that a test can check
the exact exchange.

usage: ftp_test_server.py ROOT LOG USER PASSWORD [--tls CERT_AND_KEY_PEM]
                          [--require-tls-reuse] [--no-epsv] [--seconds N]
                          [--inject-after-auth TEXT]

With --require-tls-reuse a TLS data connection that does not resume the
control connection's TLS session is closed, as servers that demand it do,
and each data connection's handshake is noted in LOG.tls.

With --inject-after-auth the answer to AUTH TLS carries TEXT as a second
line in the same segment, before the handshake, as a server (or anyone on
the path) that injects a plaintext reply would send it.
"""
import argparse
import sys
import threading
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("log")
    parser.add_argument("user")
    parser.add_argument("password")
    parser.add_argument("--tls")
    parser.add_argument("--require-tls-reuse", action="store_true")
    parser.add_argument("--no-epsv", action="store_true")
    parser.add_argument("--seconds", type=float, default=120)
    parser.add_argument("--inject-after-auth")
    args = parser.parse_args()

    base = FTPHandler
    if args.tls:
        from pyftpdlib.handlers import TLS_FTPHandler
        base = TLS_FTPHandler

    log = open(args.log, "a", buffering=1)

    class LoggingHandler(base):
        def pre_process_command(self, line, cmd, arg):
            log.write("PASS\n" if cmd == "PASS" else line + "\n")
            log.flush()
            return super().pre_process_command(line, cmd, arg)

    if args.inject_after_auth:
        def ftp_AUTH(self, line):
            # One push: both lines leave in one send, then TLS starts.
            self.respond("234 go ahead\r\n" + args.inject_after_auth)
            self.secure_connection(self.ssl_context)

        LoggingHandler.ftp_AUTH = ftp_AUTH

    if args.no_epsv:
        LoggingHandler.proto_cmds = {k: v for k, v in base.proto_cmds.items() if k != "EPSV"}
    if args.tls:
        LoggingHandler.certfile = args.tls
        LoggingHandler.ssl_context = None
        if args.require_tls_reuse:
            from OpenSSL._util import lib
            from pyftpdlib.handlers import TLS_DTPHandler
            tls_log = open(args.log + ".tls", "a", buffering=1)

            class ReuseDTPHandler(TLS_DTPHandler):
                def handle_ssl_established(self):
                    reused = lib.SSL_session_reused(self.socket._ssl) == 1
                    tls_log.write("data reused\n" if reused else "data new session\n")
                    tls_log.flush()
                    if not reused:
                        self.close()
                        return
                    super().handle_ssl_established()

            LoggingHandler.dtp_handler = ReuseDTPHandler

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    LoggingHandler.authorizer = authorizer
    LoggingHandler.banner = "test server ready"
    LoggingHandler.auth_failed_timeout = 0.05

    server = FTPServer(("127.0.0.1", 0), LoggingHandler)
    print(server.address[1], flush=True)
    # Bounded: the server ends by itself even when the test that started it
    # is gone.
    threading.Timer(args.seconds, lambda: os._exit(0)).start()
    try:
        server.serve_forever(timeout=0.2, handle_exit=True)
    finally:
        log.close()


if __name__ == "__main__":
    sys.exit(main())
