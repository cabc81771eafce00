#!/usr/bin/python3
"""Loopback RFC 3161 time-stamp server over HTTP, as code signers reach one.

  tsa_server.py --cert TSA.pem --key TSA.key --log FILE

Answers a POST of an application/timestamp-query with the time-stamp reply that OpenSSL's own
time-stamp authority makes for it (openssl ts -reply), signed with the given certificate, which
must carry the critical timeStamping extended key use. Anything else answers 400 or 415 as a real
server does. Every request is appended to the log file as one JSON line.
Prints "PORT <n>" once listening on 127.0.0.1 and serves until its standard input closes.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from stand_in import announce_and_wait  # noqa: E402

# A query is a hash and a few fields: anything near this size is not one.
MOST_QUERY_BYTES = 16 * 1024

CONFIG = """[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = {serial}
crypto_device = builtin
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
other_policies = 1.3.6.1.4.1.4146.2.2
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="orven-tsa-")
    config = os.path.join(work, "tsa.cnf")
    with open(config, "w", encoding="utf-8") as f:
        f.write(CONFIG.format(serial=os.path.join(work, "serial")))
    with open(os.path.join(work, "serial"), "w", encoding="utf-8") as f:
        f.write("01\n")
    # openssl keeps the serial number in a file: one reply at a time.
    reply_lock = threading.Lock()
    log_lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *_):
            pass

        def answer(self, status, body=b"", kind="text/plain"):
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            self.answer(400, b"a time-stamp query is POSTed")

        def do_POST(self):
            kind = self.headers.get("Content-Type", "")
            length = self.headers.get("Content-Length", "")
            with log_lock, open(args.log, "a", encoding="utf-8") as log:
                log.write(json.dumps({"method": "POST", "path": self.path, "content_type": kind,
                                      "content_length": length}) + "\n")
            if not length.isdigit() or int(length) > MOST_QUERY_BYTES:
                self.close_connection = True
                self.answer(400, b"a query of a known, small length")
                return
            query = self.rfile.read(int(length))
            if kind.split(";")[0].strip().lower() != "application/timestamp-query":
                self.answer(415, b"application/timestamp-query only")
                return
            with reply_lock, tempfile.TemporaryDirectory(dir=work) as d:
                with open(os.path.join(d, "query"), "wb") as f:
                    f.write(query)
                made = subprocess.run(
                    ["openssl", "ts", "-reply", "-config", config, "-queryfile", os.path.join(d, "query"),
                     "-inkey", args.key, "-signer", args.cert, "-out", os.path.join(d, "reply")],
                    stdin=subprocess.DEVNULL, capture_output=True, timeout=30, check=False)
                if made.returncode != 0:
                    self.answer(400, made.stderr[-2000:])
                    return
                with open(os.path.join(d, "reply"), "rb") as f:
                    reply = f.read()
            self.answer(200, reply, "application/timestamp-reply")

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        announce_and_wait(server.server_address[1])
    finally:
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
