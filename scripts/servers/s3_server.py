#!/usr/bin/python3
"""S3 fixture: moto_server on 127.0.0.1 with signature checking switched on, one IAM access key
and one bucket.

    /usr/bin/python3 scripts/servers/s3_server.py --port-file F --credentials-file C [--bucket B]
    /usr/bin/python3 scripts/servers/s3_server.py fetch --credentials-file C --key KEY --out FILE

moto checks no signatures until INITIAL_NO_AUTH_ACTION_COUNT requests have passed; the first three
(CreateUser, PutUserPolicy, CreateAccessKey) make a real key pair, after which a wrong secret gets
SignatureDoesNotMatch. The credentials file is JSON: port, key_id, secret, bucket, region.
"fetch" downloads one object with its own signer, to check what an upload really stored.
"""
import argparse
import datetime
import hashlib
import hmac
import json
import os
import re
import shutil
import subprocess
import sys
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixturelib  # noqa: E402

REGION = "us-east-1"


def signed_request(port, method, path, body, service, key_id, secret, headers=None):
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ")
    payload_hash = hashlib.sha256(body).hexdigest()
    headers = dict(headers or {})
    headers.update({"host": "127.0.0.1:%d" % port, "x-amz-date": now,
                    "x-amz-content-sha256": payload_hash})
    names = sorted(k.lower() for k in headers)
    lowered = {k.lower(): v.strip() for k, v in headers.items()}
    canonical = "\n".join([method, urllib.parse.quote(path, safe="/~"), "",
                           "".join("%s:%s\n" % (n, lowered[n]) for n in names),
                           ";".join(names), payload_hash])
    scope = "%s/%s/%s/aws4_request" % (now[:8], REGION, service)
    to_sign = "\n".join(["AWS4-HMAC-SHA256", now, scope,
                         hashlib.sha256(canonical.encode()).hexdigest()])
    key = ("AWS4" + secret).encode()
    for part in (now[:8], REGION, service, "aws4_request"):
        key = hmac.new(key, part.encode(), hashlib.sha256).digest()
    signature = hmac.new(key, to_sign.encode(), hashlib.sha256).hexdigest()
    headers["Authorization"] = ("AWS4-HMAC-SHA256 Credential=%s/%s, SignedHeaders=%s, "
                                "Signature=%s") % (key_id, scope, ";".join(names), signature)
    request = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), data=body or None,
                                     method=method, headers=headers)
    try:
        with urllib.request.urlopen(request, timeout=30) as response:
            return response.status, response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def iam(port, params):
    body = urllib.parse.urlencode(dict(params, Version="2010-05-08")).encode()
    status, data = signed_request(port, "POST", "/", body, "iam", "AKIAKESTROVABOOTSTRAP",
                                  "bootstrap", {"content-type": "application/x-www-form-urlencoded"})
    if status != 200:
        fixturelib.fail("IAM %s failed: %d %r" % (params["Action"], status, data[:300]))
    return data.decode()


def serve(args):
    fixturelib.install()
    moto = shutil.which("moto_server") or "/root/.pyenv/shims/moto_server"
    env = dict(os.environ, INITIAL_NO_AUTH_ACTION_COUNT="3")
    log = open(args.port_file + ".log", "a")
    for _ in range(5):
        port = fixturelib.free_port()
        process = subprocess.Popen([moto, "-H", "127.0.0.1", "-p", str(port)], env=env,
                                   stdout=log, stderr=log)
        fixturelib.on_exit(lambda p=process: fixturelib.stop_process(p))
        # Only a TCP probe: an HTTP request would use up one of the unauthenticated actions.
        if fixturelib.wait_for_port(port, process, timeout=60):
            break
        fixturelib.stop_process(process)
    else:
        fixturelib.fail("moto_server did not start")

    iam(port, {"Action": "CreateUser", "UserName": "kestrova"})
    policy = json.dumps({"Version": "2012-10-17",
                         "Statement": [{"Effect": "Allow", "Action": "*", "Resource": "*"}]})
    iam(port, {"Action": "PutUserPolicy", "UserName": "kestrova", "PolicyName": "all",
               "PolicyDocument": policy})
    created = iam(port, {"Action": "CreateAccessKey", "UserName": "kestrova"})
    key_id = re.search(r"<AccessKeyId>([^<]+)</AccessKeyId>", created).group(1)
    secret = re.search(r"<SecretAccessKey>([^<]+)</SecretAccessKey>", created).group(1)
    status, data = signed_request(port, "PUT", "/" + args.bucket, b"", "s3", key_id, secret)
    if status != 200:
        fixturelib.fail("CreateBucket failed: %d %r" % (status, data[:300]))

    info = {"port": port, "key_id": key_id, "secret": secret, "bucket": args.bucket,
            "region": REGION}
    tmp = args.credentials_file + ".tmp"
    with open(tmp, "w") as f:
        json.dump(info, f)
    os.replace(tmp, args.credentials_file)
    fixturelib.write_port_file(args.port_file, port)
    process.wait()


def fetch(args):
    with open(args.credentials_file) as f:
        info = json.load(f)
    status, data = signed_request(info["port"], "GET", "/%s/%s" % (info["bucket"], args.key), b"",
                                  "s3", info["key_id"], info["secret"])
    if status != 200:
        print("GET failed: %d %r" % (status, data[:300]), file=sys.stderr)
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
