#!/usr/bin/python3
"""HTTP upload fixture: accepts one-part multipart/form-data POSTs and answers as the path asks.

    /usr/bin/python3 scripts/servers/http_server.py --port-file F [--store DIR] [--delay S]
        [--read-rate BYTES_PER_S] [--discard] [--tls-cert CERT --tls-key KEY]

With a certificate it speaks HTTPS instead of HTTP.

POST paths (any other path under /upload behaves like /upload/json):
    /upload/json          200 {"url": "<base>/files/<filename>"}
    /upload/empty         200 {}
    /upload/nonstring     200 {"url": 42}
    /upload/array         200 [1, 2]
    /upload/garbage       200 text that is not JSON
    /upload/plain         200 "OK" (for clients that build the URL themselves)
    /upload/status/NNN    status NNN, with a JSON body that holds a url anyway
    /upload/redirect      302 to /upload/json
    /upload/answer?url=U  200 {"url": U}, U percent-decoded (any text, control characters too)
A body that is not multipart/form-data with exactly one file part gets 400. Every accepted file is
kept in memory (and written to --store when given) and served back by GET /files/<filename>. Each
request is appended as one JSON line to <store>/requests.jsonl: path, headers, the parts' field
name, file name, content type, size and SHA-256. --delay S waits S seconds before each answer.

--discard keeps no received file (GET /files/ then finds nothing): for benchmarks with big files.

--read-rate N reads every request body at N bytes per second through a small receive buffer, so
the client's transfer really moves at that pace: a slow uplink (e.g. 102400) or a trickle (2).
"""
import argparse
import email.parser
import email.policy
import hashlib
import json
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixturelib  # noqa: E402

MAX_BODY = 256 * 1024 * 1024


def parse_multipart(content_type, body):
    if not content_type.lower().startswith("multipart/form-data"):
        raise ValueError("not multipart/form-data")
    head = b"Content-Type: " + content_type.encode("latin-1") + b"\r\nMIME-Version: 1.0\r\n\r\n"
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)
    if not message.is_multipart():
        raise ValueError("body is not multipart")
    parts = []
    for part in message.iter_parts():
        disposition = part.get("Content-Disposition", "")
        if not disposition.startswith("form-data"):
            raise ValueError("part without form-data disposition")
        payload = part.get_payload(decode=True) or b""
        parts.append({
            "name": part.get_param("name", header="content-disposition"),
            "filename": part.get_filename(),
            "content_type": part.get_content_type(),
            "size": len(payload),
            "sha256": hashlib.sha256(payload).hexdigest(),
            "data": payload,
        })
    return parts


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        # Unbuffered, so that no read takes more from the socket than the pace allows.
        if self.server.read_rate:
            self.rbufsize = 0
        super().setup()

    def _read_body(self, length):
        rate = self.server.read_rate
        if not rate:
            return self.rfile.read(length)
        step = max(1, min(65536, rate // 10))
        data = bytearray()
        start = time.monotonic()
        while len(data) < length:
            wait = start + len(data) / rate - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            chunk = self.rfile.read(min(step, length - len(data)))
            if not chunk:
                break  # the client gave up
            data += chunk
        return bytes(data)

    def _answer(self, status, body, content_type="application/json", extra=()):
        if self.server.delay > 0:
            time.sleep(self.server.delay)
        data = body if isinstance(body, bytes) else body.encode()
        try:
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            for name, value in extra:
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(data)
        except OSError:
            pass  # the client went away during the delay

    def do_GET(self):
        if self.path.startswith("/files/"):
            name = self.path[len("/files/"):]
            with self.server.lock:
                data = self.server.files.get(name)
            if data is not None:
                return self._answer(200, data, "application/octet-stream")
        self._answer(404, '{"error": "not found"}')

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length <= 0 or length > MAX_BODY:
            return self._answer(411, '{"error": "length required"}')
        body = self._read_body(length)
        record = {"path": self.path, "headers": {k: v for k, v in self.headers.items()}}
        try:
            parts = parse_multipart(self.headers.get("Content-Type", ""), body)
            if len(parts) != 1 or not parts[0]["filename"]:
                raise ValueError("expected exactly one file part, got %d" % len(parts))
        except ValueError as error:
            record["error"] = str(error)
            self.server.record(record)
            return self._answer(400, json.dumps({"error": str(error)}))
        part = parts[0]
        record["parts"] = [{k: v for k, v in p.items() if k != "data"} for p in parts]
        self.server.keep(part["filename"], part["data"])
        self.server.record(record)

        url = "%s://127.0.0.1:%d/files/%s" % (self.server.scheme, self.server.server_port,
                                              part["filename"])
        route = self.path.split("?")[0].rstrip("/")
        if route.startswith("/upload/status/"):
            return self._answer(int(route.rsplit("/", 1)[1]), json.dumps({"url": url}))
        answers = {
            "/upload/empty": "{}",
            "/upload/nonstring": '{"url": 42}',
            "/upload/array": "[1, 2]",
            "/upload/garbage": "<html>this is not json",
            "/upload/plain": "OK",
        }
        if route == "/upload/answer":
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query,
                                          keep_blank_values=True)
            return self._answer(200, json.dumps({"url": query.get("url", [""])[0]}))
        if route == "/upload/redirect":
            return self._answer(302, "{}", extra=[("Location", "/upload/json")])
        if route in answers:
            return self._answer(200, answers[route])
        self._answer(200, json.dumps({"url": url}))


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, store, delay, read_rate=0):
        self.read_rate = read_rate
        super().__init__(("127.0.0.1", 0), Handler)
        self.store, self.delay = store, delay
        self.files, self.lock = {}, threading.Lock()
        self.scheme = "http"
        self.discard = False

    def server_bind(self):
        if self.read_rate:
            # Accepted sockets inherit it; set before listening, so the window is small from the
            # first packet on.
            import socket
            size = max(4096, min(self.read_rate, 262144))
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, size)
        super().server_bind()

    def use_tls(self, cert, key):
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.socket = context.wrap_socket(self.socket, server_side=True)
        self.scheme = "https"

    def keep(self, name, data):
        if self.discard:
            return
        with self.lock:
            self.files[name] = data
            if self.store and "/" not in name and name not in ("", ".", ".."):
                with open(os.path.join(self.store, name), "wb") as f:
                    f.write(data)

    def record(self, entry):
        if not self.store:
            return
        with self.lock, open(os.path.join(self.store, "requests.jsonl"), "a") as f:
            f.write(json.dumps(entry) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--store")
    parser.add_argument("--delay", type=float, default=0.0)
    parser.add_argument("--read-rate", type=int, default=0)
    parser.add_argument("--discard", action="store_true")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    args = parser.parse_args()
    fixturelib.install()
    if args.store:
        os.makedirs(args.store, exist_ok=True)
    server = Server(args.store, args.delay, args.read_rate)
    server.discard = args.discard
    if args.tls_cert:
        server.use_tls(args.tls_cert, args.tls_key)
    fixturelib.write_port_file(args.port_file, server.server_port)
    server.serve_forever()


if __name__ == "__main__":
    fixturelib.run(main)
