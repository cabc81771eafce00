#!/usr/bin/python3
"""A stand-in for the Discord client's local IPC endpoint, on a Unix socket.

Frames are an 8-byte header (opcode, payload length; unsigned 32-bit little-endian) and a
JSON payload. The handshake (opcode 0) is answered with a READY dispatch as Discord does,
requests (opcode 1) with their echo. Every frame received is appended to the record file as
one JSON line {"opcode": n, "payload": text}.

--reply scripts the handshake answer: ready, not-json, bad-utf8, short (a header that promises
more than comes), largest (a whole JSON reply of exactly 1 MiB), oversized (a whole JSON reply
one byte over 1 MiB, sent at once), nested (1 MiB of arrays in arrays), close (hang up), silent (never answer), deaf (answer, then
never read again). Prints "READY" once listening; runs until killed.
"""
import argparse
import json
import os
import socket
import struct
import sys
import threading

READY = {
    "cmd": "DISPATCH",
    "data": {
        "v": 1,
        "config": {"cdn_host": "cdn.example.invalid", "api_endpoint": "//api.example.invalid",
                   "environment": "production"},
        "user": {"id": "100000000000000001", "username": "player", "discriminator": "0",
                 "avatar": None},
    },
    "evt": "READY",
    "nonce": None,
}


def frame(opcode, payload):
    return struct.pack("<II", opcode, len(payload)) + payload


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


class Peer:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()

    def record(self, opcode, payload):
        with self.lock, open(self.args.record, "a", encoding="utf-8") as f:
            f.write(json.dumps({"opcode": opcode,
                                "payload": payload.decode("utf-8", "replace")},
                               ensure_ascii=False) + "\n")

    def answer_handshake(self, conn):
        mode = self.args.reply
        if mode == "ready":
            conn.sendall(frame(1, json.dumps(READY).encode()))
        elif mode == "not-json":
            conn.sendall(frame(1, b"hello, not json"))
        elif mode == "bad-utf8":
            conn.sendall(frame(1, b'{"evt":"\xff\xfe"}'))
        elif mode == "short":
            conn.sendall(struct.pack("<II", 1, 100) + b'{"evt":')
            return False
        elif mode in ("largest", "oversized"):
            size = 1024 * 1024 + (1 if mode == "oversized" else 0)
            conn.sendall(frame(1, b'"' + b"x" * (size - 2) + b'"'))
        elif mode == "nested":
            conn.sendall(frame(1, b"[" * (512 * 1024) + b"]" * (512 * 1024)))
        elif mode == "deaf":
            conn.sendall(frame(1, json.dumps(READY).encode()))
            threading.Event().wait(3600)
        elif mode == "close":
            return False
        elif mode == "silent":
            threading.Event().wait(3600)
        return True

    def serve(self, conn):
        try:
            self.converse(conn)
        except OSError:
            pass  # the client hung up; nothing to answer
        finally:
            conn.close()

    def converse(self, conn):
        while True:
            header = read_exact(conn, 8)
            if header is None:
                return
            opcode, length = struct.unpack("<II", header)
            payload = read_exact(conn, length)
            if payload is None:
                return
            self.record(opcode, payload)
            if opcode == 0:
                if not self.answer_handshake(conn):
                    return
            elif opcode == 1:
                request = json.loads(payload)
                reply = {"cmd": request.get("cmd"), "data": request.get("args", {}).get("activity"),
                         "evt": None, "nonce": request.get("nonce")}
                conn.sendall(frame(1, json.dumps(reply).encode()))
            elif opcode == 3:
                conn.sendall(frame(4, payload))
            elif opcode == 2:
                return


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--socket", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--reply", default="ready",
                        choices=["ready", "not-json", "bad-utf8", "short", "largest", "oversized",
                                 "nested", "close", "silent", "deaf"])
    parser.add_argument("--as-uid", type=int, help="listen as this user (needs root)")
    args = parser.parse_args()
    if args.as_uid is not None:
        os.setgid(args.as_uid)
        os.setuid(args.as_uid)
    peer = Peer(args)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(args.socket)
    server.listen(8)
    print("READY", flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=peer.serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
