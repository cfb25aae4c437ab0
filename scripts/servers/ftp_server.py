#!/usr/bin/python3
"""FTP fixture (pyftpdlib), plain or with explicit TLS, one virtual user.

    /usr/bin/python3 scripts/servers/ftp_server.py --port-file F --root DIR --user U --password P
        [--tls-cert CERT --tls-key KEY] [--command-log FILE] [--quota BYTES] [--stor-reply R]

With --tls-cert the control and data connections must be secured (AUTH TLS, PROT P). Every command
the client sends is appended to --command-log, one per line (the PASS argument is left out).
--quota BYTES makes the disk fill up after that many bytes written in all: a write beyond it fails
with ENOSPC, which pyftpdlib answers itself ("426 No space left on device; transfer aborted.").
--stor-reply "CODE TEXT" answers every STOR with that reply and stores nothing (a server refusing
the file, e.g. "553 File name not allowed.").
"""
import argparse
import errno
import os
import sys
import threading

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


class QuotaFile:
    """A file opened for writing on a disk with `state["left"]` bytes free."""

    def __init__(self, raw, state):
        self._raw, self._state = raw, state

    def write(self, data):
        with self._state["lock"]:
            if len(data) > self._state["left"]:
                self._state["left"] = 0
                raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
            self._state["left"] -= len(data)
        return self._raw.write(data)

    def __getattr__(self, name):
        return getattr(self._raw, name)


def quota_filesystem(quota):
    from pyftpdlib.filesystems import AbstractedFS

    state = {"left": quota, "lock": threading.Lock()}

    class QuotaFS(AbstractedFS):
        def open(self, filename, mode):
            raw = super().open(filename, mode)
            return QuotaFile(raw, state) if ("w" in mode or "a" in mode) else raw

    return QuotaFS


def refusing_stor(base, reply):
    class Handler(base):
        def ftp_STOR(self, file, mode="w"):
            self.respond(reply)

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
    parser.add_argument("--quota", type=int)
    parser.add_argument("--stor-reply")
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
    if args.stor_reply:
        handler = refusing_stor(handler, args.stor_reply)
    if args.quota is not None:
        handler.abstracted_fs = quota_filesystem(args.quota)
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
