#!/usr/bin/python3
"""Loopback stand-in for the project's update endpoint.

Serves what a routes file (JSON, re-read on every request) says for each path:
  {"/api/update/windows/x86_64/2.0.0": {"status": 200, "body": "{...}"},
   "/files/setup.exe": {"status": 200, "body_file": "/tmp/x/setup.exe", "framing": "chunked"}}
Route keys: status (default 200), body or body_file, framing ("length" default, "chunked",
"close": no Content-Length, the end of the body is the end of the connection),
content_length (a literal Content-Length text sent instead of the real one),
piece (bytes written at a time), pause (seconds between pieces), headers (extra response headers),
delay (seconds of silence before the answer: a peer that accepts and does not answer).
Unknown paths answer 404. Every request is appended to the log file as one JSON line.
With --tls CERT KEY it speaks HTTPS with that certificate.
Prints "PORT <n>" once listening on 127.0.0.1.
"""

import argparse
import json
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()
    log_lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *_):
            pass

        def do_GET(self):
            with log_lock, open(args.log, "a", encoding="utf-8") as log:
                log.write(json.dumps({"method": "GET", "path": self.path,
                                      "headers": {k.lower(): v for k, v in self.headers.items()}}) + "\n")
            try:
                with open(args.routes, encoding="utf-8") as f:
                    routes = json.load(f)
            except (OSError, ValueError):
                routes = {}
            route = routes.get(self.path)
            if route is None:
                route = {"status": 404, "body": "not found"}
            if "body_file" in route:
                with open(route["body_file"], "rb") as f:
                    body = f.read()
            else:
                body = route.get("body", "").encode("utf-8")
            time.sleep(float(route.get("delay", 0)))
            framing = route.get("framing", "length")
            self.send_response(route.get("status", 200))
            for name, value in route.get("headers", {}).items():
                self.send_header(name, value)
            if "content_length" in route:
                self.send_header("Content-Length", route["content_length"])
            elif framing == "length":
                self.send_header("Content-Length", str(len(body)))
            elif framing == "chunked":
                self.send_header("Transfer-Encoding", "chunked")
            if framing == "close":
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            piece = max(1, int(route.get("piece", 16384)))
            pause = float(route.get("pause", 0))
            for at in range(0, len(body), piece):
                if pause and at:
                    time.sleep(pause)
                part = body[at:at + piece]
                if framing == "chunked":
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                else:
                    self.wfile.write(part)
                self.wfile.flush()
            if framing == "chunked":
                self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*args.tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    # Ends with its parent: the test closes our standard input.
    threading.Thread(target=lambda: (sys.stdin.read(), server.shutdown()), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
