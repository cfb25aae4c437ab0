#!/usr/bin/python3
"""S3 fixture: a path-style S3 endpoint on 127.0.0.1 that keeps objects in memory and checks
every request's Signature Version 4 by recomputing it with botocore's signer (Debian's
python3-botocore), independently of the client under test.

    /usr/bin/python3 scripts/servers/s3_server.py --port-file F --credentials-file C [--bucket B]
    /usr/bin/python3 scripts/servers/s3_server.py fetch --credentials-file C --key KEY --out FILE

One access key is made at start; C receives {"port", "key_id", "secret", "bucket", "region"}.
Requests are refused the way S3 refuses them: an unknown key id (InvalidAccessKeyId), a wrong
secret or any change to what was signed (SignatureDoesNotMatch), another region than the server's
or "auto" (AuthorizationHeaderMalformed), a missing, malformed or stale x-amz-date
(AccessDenied, RequestTimeTooSkewed), a missing x-amz-content-sha256 (InvalidRequest) and a body
whose SHA-256 is not the signed one (XAmzContentSHA256Mismatch).
"fetch" downloads one object, signed by botocore, to check what an upload really stored.
"""
import argparse
import datetime
import hashlib
import hmac
import json
import os
import re
import secrets
import string
import sys
import threading
import urllib.error
import urllib.parse
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixturelib  # noqa: E402

try:
    from botocore.auth import S3SigV4Auth
    from botocore.awsrequest import AWSRequest
    from botocore.credentials import Credentials
except ImportError:
    print("s3_server.py needs botocore: apt-get install python3-botocore", file=sys.stderr)
    sys.exit(1)

REGION = "us-east-1"
# S3-compatible services that have no regions sign for "auto"; it names this server's region.
REGION_ALIASES = (REGION, "auto")
MAX_SKEW = datetime.timedelta(minutes=15)
MAX_BODY = 256 * 1024 * 1024
AMZ_DATE = "%Y%m%dT%H%M%SZ"
UNSIGNED = "UNSIGNED-PAYLOAD"
AUTH_RE = re.compile(r"^AWS4-HMAC-SHA256 Credential=([^/,\s]+)/(\d{8})/([^/,\s]+)/([^/,\s]+)/"
                     r"aws4_request,\s*SignedHeaders=([a-z0-9;\-]+),\s*Signature=([0-9a-f]{64})$")


class S3Error(Exception):
    def __init__(self, status, code, message):
        super().__init__(message)
        self.status, self.code, self.message = status, code, message


def sign_with_botocore(method, url, headers, key_id, secret, region, amz_date):
    """The signature botocore computes for exactly these headers at `amz_date`."""
    request = AWSRequest(method=method, url=url, headers=headers)
    request.context["timestamp"] = amz_date
    signer = S3SigV4Auth(Credentials(key_id, secret), "s3", region)
    canonical = signer.canonical_request(request)
    return signer.signature(signer.string_to_sign(request, canonical), request), \
        signer.signed_headers(signer.headers_to_sign(request))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive, and "Expect: 100-continue" is answered

    def log_message(self, *_):
        pass

    def _answer(self, status, body=b"", content_type="application/xml", head=False):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("x-amz-request-id", secrets.token_hex(8).upper())
        self.end_headers()
        if not head:
            self.wfile.write(body)

    def _error(self, error, head=False):
        body = ('<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>%s</Code>'
                '<Message>%s</Message><Resource>%s</Resource></Error>') % (
                    error.code, escape(error.message), escape(self.path))
        self._answer(error.status, body.encode(), head=head)

    def _read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            raise S3Error(411, "MissingContentLength", "You must provide the Content-Length HTTP header.")
        length = int(self.headers.get("Content-Length") or 0)
        if length < 0 or length > MAX_BODY:
            raise S3Error(400, "EntityTooLarge", "Your proposed upload exceeds the maximum allowed size")
        return self.rfile.read(length) if length else b""

    def _authenticate(self, body):
        authorization = self.headers.get("Authorization")
        if not authorization:
            raise S3Error(403, "AccessDenied", "Anonymous access is not allowed")
        match = AUTH_RE.match(authorization.strip())
        if not match:
            raise S3Error(400, "AuthorizationHeaderMalformed",
                          "The authorization header is malformed")
        key_id, scope_date, region, service, signed, signature = match.groups()
        secret = self.server.keys.get(key_id)
        if secret is None:
            raise S3Error(403, "InvalidAccessKeyId",
                          "The AWS Access Key Id you provided does not exist in our records.")
        if region not in REGION_ALIASES:
            raise S3Error(400, "AuthorizationHeaderMalformed",
                          "The authorization header is malformed; the region '%s' is wrong; "
                          "expecting '%s'" % (region, REGION))
        if service != "s3":
            raise S3Error(400, "AuthorizationHeaderMalformed",
                          "The authorization header is malformed; incorrect service '%s'; "
                          "this endpoint belongs to 's3'" % service)

        amz_date = self.headers.get("x-amz-date", "")
        try:
            when = datetime.datetime.strptime(amz_date, AMZ_DATE).replace(
                tzinfo=datetime.timezone.utc)
        except ValueError:
            raise S3Error(403, "AccessDenied",
                          "AWS authentication requires a valid Date or x-amz-date header")
        if scope_date != amz_date[:8]:
            raise S3Error(400, "AuthorizationHeaderMalformed",
                          "The authorization header is malformed; Invalid credential date. "
                          "Date is not the same as X-Amz-Date.")
        if abs(datetime.datetime.now(datetime.timezone.utc) - when) > MAX_SKEW:
            raise S3Error(403, "RequestTimeTooSkewed",
                          "The difference between the request time and the current time is too "
                          "large.")

        content_hash = self.headers.get("x-amz-content-sha256")
        if content_hash is None:
            raise S3Error(400, "InvalidRequest",
                          "Missing required header for this request: x-amz-content-sha256")
        if content_hash != UNSIGNED and not re.fullmatch(r"[0-9a-f]{64}", content_hash):
            raise S3Error(400, "InvalidArgument", "x-amz-content-sha256 must be "
                          "UNSIGNED-PAYLOAD or a valid sha256 value.")

        names = signed.split(";")
        if "host" not in names:
            raise S3Error(403, "AccessDenied", "The host header must be signed")
        unsigned_amz = [n for n in (k.lower() for k in self.headers.keys())
                        if n.startswith("x-amz-") and n not in names]
        if unsigned_amz:
            raise S3Error(403, "AccessDenied", "There were headers present in the request which "
                          "were not signed: " + ", ".join(sorted(set(unsigned_amz))))
        headers = {}
        for name in names:
            values = self.headers.get_all(name)
            if values is None:
                raise S3Error(403, "SignatureDoesNotMatch", "A signed header is missing: " + name)
            headers[name] = ",".join(values)
        url = "http://%s%s" % (self.headers.get("Host", ""), self.path)
        expected, expected_names = sign_with_botocore(self.command, url, headers, key_id, secret,
                                                      region, amz_date)
        if expected_names != signed or not hmac.compare_digest(expected, signature):
            raise S3Error(403, "SignatureDoesNotMatch",
                          "The request signature we calculated does not match the signature you "
                          "provided. Check your key and signing method.")
        # The signature holds the hash the client claimed; the body must be what it hashed.
        if content_hash != UNSIGNED and hashlib.sha256(body).hexdigest() != content_hash:
            raise S3Error(400, "XAmzContentSHA256Mismatch",
                          "The provided 'x-amz-content-sha256' header does not match what was "
                          "computed.")

    def _target(self):
        path = urllib.parse.urlsplit(self.path).path
        bucket, _, key = path.lstrip("/").partition("/")
        return urllib.parse.unquote(bucket), urllib.parse.unquote(key)

    def _handle(self, head=False):
        try:
            body = self._read_body()
            self._authenticate(body)
            bucket, key = self._target()
            if not bucket:
                raise S3Error(405, "MethodNotAllowed", "Listing buckets is not supported here")
            store = self.server.store
            with self.server.lock:
                if self.command == "PUT" and not key:
                    store.setdefault(bucket, {})
                    return self._answer(200)
                if bucket not in store:
                    raise S3Error(404, "NoSuchBucket", "The specified bucket does not exist")
                if not key:
                    raise S3Error(405, "MethodNotAllowed", "Listing objects is not supported here")
                objects = store[bucket]
                if self.command == "PUT":
                    objects[key] = (body, self.headers.get("Content-Type",
                                                           "application/octet-stream"))
                    return self._answer(200)
                if self.command == "DELETE":
                    objects.pop(key, None)
                    return self._answer(204)
                if key not in objects:
                    raise S3Error(404, "NoSuchKey", "The specified key does not exist.")
                data, content_type = objects[key]
            self._answer(200, data, content_type, head=head)
        except S3Error as error:
            self._error(error, head=head)

    def do_PUT(self):
        self._handle()

    def do_GET(self):
        self._handle()

    def do_HEAD(self):
        self._handle(head=True)

    def do_DELETE(self):
        self._handle()


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), Handler)
        self.keys, self.store, self.lock = {}, {}, threading.Lock()


def random_text(alphabet, length):
    return "".join(secrets.choice(alphabet) for _ in range(length))


def serve(args):
    fixturelib.install()
    server = Server()
    key_id = "AKIA" + random_text(string.ascii_uppercase + string.digits, 16)
    secret = random_text(string.ascii_letters + string.digits + "+/", 40)
    server.keys[key_id] = secret
    server.store[args.bucket] = {}
    info = {"port": server.server_port, "key_id": key_id, "secret": secret,
            "bucket": args.bucket, "region": REGION}
    tmp = args.credentials_file + ".tmp"
    with open(tmp, "w") as f:
        json.dump(info, f)
    os.replace(tmp, args.credentials_file)
    fixturelib.write_port_file(args.port_file, server.server_port)
    server.serve_forever()


def fetch(args):
    with open(args.credentials_file) as f:
        info = json.load(f)
    url = "http://127.0.0.1:%d/%s/%s" % (info["port"], urllib.parse.quote(info["bucket"]),
                                         urllib.parse.quote(args.key, safe="/~"))
    request = AWSRequest(method="GET", url=url, headers={"x-amz-content-sha256":
                                                         hashlib.sha256(b"").hexdigest()})
    S3SigV4Auth(Credentials(info["key_id"], info["secret"]), "s3", info["region"]).add_auth(request)
    try:
        with urllib.request.urlopen(urllib.request.Request(
                url, headers=dict(request.headers.items())), timeout=30) as response:
            data = response.read()
    except urllib.error.HTTPError as error:
        print("GET failed: %d %r" % (error.code, error.read()[:300]), file=sys.stderr)
        sys.exit(1)
    with open(args.out, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", nargs="?", default="serve", choices=["serve", "fetch"])
    parser.add_argument("--port-file")
    parser.add_argument("--credentials-file", required=True)
    parser.add_argument("--bucket", default="shots")
    parser.add_argument("--key")
    parser.add_argument("--out")
    args = parser.parse_args()
    if args.mode == "fetch":
        fetch(args)
    else:
        serve(args)


if __name__ == "__main__":
    fixturelib.run(main)
