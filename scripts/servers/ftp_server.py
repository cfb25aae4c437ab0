#!/usr/bin/python3
"""FTP fixture (pyftpdlib), plain or with explicit TLS, one virtual user.

    /usr/bin/python3 scripts/servers/ftp_server.py --port-file F --root DIR --user U --password P
        [--tls-cert CERT --tls-key KEY] [--command-log FILE]

With --tls-cert the control and data connections must be secured (AUTH TLS, PROT P). Every command
the client sends is appended to --command-log, one per line (the PASS argument is left out).
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixturelib  # noqa: E402

try:
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
except ImportError:
    print("ftp_server.py needs pyftpdlib: apt-get install python3-pyftpdlib python3-openssl",
          file=sys.stderr)
    sys.exit(1)


def logging_handler(base, log_path):
    class Handler(base):
        def pre_process_command(self, line, cmd, arg):
            if log_path:
                shown = cmd if cmd == "PASS" else line.strip()
                with open(log_path, "a") as f:
                    f.write(shown + "\n")
            return super().pre_process_command(line, cmd, arg)

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--command-log")
    args = parser.parse_args()
    fixturelib.install()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    if args.tls_cert:
        try:
            from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
        except ImportError:
            fixturelib.fail("ftp_server.py needs pyOpenSSL for TLS: apt-get install python3-openssl")

        class DataHandler(TLS_DTPHandler):
            # pyftpdlib closes the data channel's TLS handshake early unless it keeps reading
            # while the handshake still wants data.
            def readable(self):
                if self._ssl_accepting or self._ssl_want_read:
                    return True
                return super().readable()

        handler = logging_handler(TLS_FTPHandler, args.command_log)
        handler.certfile = args.tls_cert
        handler.keyfile = args.tls_key
        handler.tls_control_required = True
        handler.tls_data_required = True
        handler.dtp_handler = DataHandler
    else:
        handler = logging_handler(FTPHandler, args.command_log)
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0.1  # pyftpdlib waits 3 s after a wrong password
    handler.banner = "kestrova test ftp"
    handler.masquerade_address = None

    import logging
    logging.basicConfig(level=logging.WARNING)
    server = FTPServer(("127.0.0.1", 0), handler)
    server.max_cons = 64
    fixturelib.on_exit(server.close_all)
    fixturelib.write_port_file(args.port_file, server.socket.getsockname()[1])
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    fixturelib.run(main)
