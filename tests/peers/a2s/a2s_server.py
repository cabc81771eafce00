#!/usr/bin/python3
"""A scriptable A2S game server on 127.0.0.1 (UDP).

    a2s_server.py [--log FILE] [SCENARIO.json]

Prints "PORT <n>" once it listens, then answers until its standard input closes or it is
stopped. The scenario (JSON, all keys optional):

    info:     {protocol, name, map, folder, game, app_id, players, max_players, bots,
               server_type, environment, visibility, vac, version, tags, extra, extra_flags}
        tags         the keywords, sent with the 64-bit game id (app_id)
        extra        the extra data's fields, each sent with its flag: {port, steam_id,
                     spectator_port, spectator_name, keywords, game_id}; a Steam id
                     may be given as decimal text (beyond what a JSON double holds)
        extra_flags  the flag byte as sent, whatever fields follow
    players:  {count: header count (default: len(list)), list: [{name, score, duration}]}
    rules:    {count: rule count (default: len(pairs)), pairs: [[key, value], ...]}
    challenge: true, or a list of the kinds ("info", "players", "rules") that ask for one
    faults:   {KIND: {...}} with KIND "info", "players" or "rules":
        silent        never answer
        delay_ms      wait before each answer (challenges included)
        rechallenge   answer a correct challenge answer with another challenge
        truncate      cut the answer to this many bytes (negative: this many off its end)
        type          replace the type byte (offset 4) with this letter
        size          pad the answer with zero bytes up to this length (an oversized datagram)
        other_port    send the answer from another socket (another source port)
        raw           send these hex bytes instead of the answer
        silent_after  answer this many requests of the kind, then stay silent

The log file gets one JSON line per datagram received: {"kind", "hex"}.
"""

import json
import os
import socket
import struct
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from stand_in import announce_and_wait, scenario_and_log  # noqa: E402

CHALLENGE = b"\x4f\x52\x56\x4e"  # a fixed challenge: the tests check it comes back
HEADER = b"\xff\xff\xff\xff"
INFO_PAYLOAD = b"Source Engine Query\x00"


def cstr(text):
    return text.encode("utf-8") + b"\x00"


def info_reply(info):
    body = bytearray(HEADER + b"I")
    body.append(info.get("protocol", 17))
    body += cstr(info.get("name", "ОРВЕН | Livonia PvE"))
    body += cstr(info.get("map", "enoch"))
    body += cstr(info.get("folder", "dayz"))
    body += cstr(info.get("game", "DayZ"))
    body += struct.pack("<H", info.get("app_id", 221100) & 0xFFFF)
    body.append(info.get("players", 12) & 0xFF)
    body.append(info.get("max_players", 60) & 0xFF)
    body.append(info.get("bots", 0) & 0xFF)
    body += info.get("server_type", "d").encode()[:1]
    body += info.get("environment", "w").encode()[:1]
    body.append(info.get("visibility", 0))
    body.append(info.get("vac", 1))
    body += cstr(info.get("version", "1.26.159040"))
    extra = dict(info.get("extra", {}))
    if info.get("tags") is not None:
        extra.setdefault("keywords", info["tags"])
        extra.setdefault("game_id", info.get("app_id", 221100))
    # Flag bits in the order their fields follow; the spectator's port and name go together.
    fields = [
        (0x80, ["port"], lambda: struct.pack("<H", extra["port"])),
        (0x10, ["steam_id"], lambda: struct.pack("<Q", int(extra["steam_id"]))),
        (0x40, ["spectator_port", "spectator_name"],
         lambda: struct.pack("<H", extra.get("spectator_port", 0)) + cstr(extra.get("spectator_name", ""))),
        (0x20, ["keywords"], lambda: cstr(extra["keywords"])),
        (0x01, ["game_id"], lambda: struct.pack("<Q", extra["game_id"])),
    ]
    present = [(bit, pack) for bit, keys, pack in fields if any(k in extra for k in keys)]
    flags = 0
    for bit, _ in present:
        flags |= bit
    body.append(info.get("extra_flags", flags) & 0xFF)
    for _, pack in present:
        body += pack()
    return bytes(body)


def players_reply(players):
    entries = players.get("list", [])
    count = players.get("count", len(entries))
    body = bytearray(HEADER + b"D")
    body.append(count & 0xFF)
    for index, entry in enumerate(entries):
        body.append(index & 0xFF)
        body += cstr(entry.get("name", ""))
        body += struct.pack("<i", entry.get("score", 0))
        body += struct.pack("<f", float(entry.get("duration", 0.0)))
    return bytes(body)


def rules_reply(rules):
    pairs = rules.get("pairs", [])
    count = rules.get("count", len(pairs))
    body = bytearray(HEADER + b"E")
    body += struct.pack("<H", count & 0xFFFF)
    for key, value in pairs:
        body += cstr(key) + cstr(value)
    return bytes(body)


class Server:
    def __init__(self, scenario, log_path):
        self.scenario = scenario
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.other.bind(("127.0.0.1", 0))
        self.log = open(log_path, "a", encoding="utf-8") if log_path else None
        self.counts = {}
        challenge = scenario.get("challenge", False)
        if challenge is True:
            challenge = ["info", "players", "rules"]
        self.challenged = set(challenge or [])

    def port(self):
        return self.sock.getsockname()[1]

    def record(self, kind, data):
        if self.log:
            self.log.write(json.dumps({"kind": kind, "hex": data.hex()}) + "\n")
            self.log.flush()

    def answer(self, kind, data):
        """The datagram for a request: a challenge, the reply, or None when it holds one back."""
        if kind == "info":
            given = data[len(HEADER) + 1 + len(INFO_PAYLOAD):]
            given = given if len(given) == 4 else None
        else:
            given = data[5:9]
        faults = self.scenario.get("faults", {}).get(kind, {})
        if kind in self.challenged:
            if given != CHALLENGE:
                return HEADER + b"A" + CHALLENGE
            if faults.get("rechallenge"):
                return HEADER + b"A" + CHALLENGE
        if kind == "info":
            reply = info_reply(self.scenario.get("info", {}))
        elif kind == "players":
            reply = players_reply(self.scenario.get("players", {}))
        else:
            reply = rules_reply(self.scenario.get("rules", {}))
        if "raw" in faults:
            reply = bytes.fromhex(faults["raw"])
        if "type" in faults:
            reply = reply[:4] + faults["type"].encode()[:1] + reply[5:]
        if "truncate" in faults:
            reply = reply[: faults["truncate"]]
        if "size" in faults and faults["size"] > len(reply):
            reply = reply + b"\x00" * (faults["size"] - len(reply))
        return reply

    def serve(self):
        kinds = {ord("T"): "info", ord("U"): "players", ord("V"): "rules"}
        while True:
            data, peer = self.sock.recvfrom(65535)
            kind = kinds.get(data[4]) if len(data) >= 5 and data[:4] == HEADER else None
            self.record(kind or "unknown", data)
            if kind is None:
                continue
            faults = self.scenario.get("faults", {}).get(kind, {})
            self.counts[kind] = self.counts.get(kind, 0) + 1
            if faults.get("silent"):
                continue
            if "silent_after" in faults and self.counts[kind] > faults["silent_after"]:
                continue
            out = self.answer(kind, data)
            delay = faults.get("delay_ms", 0)
            sender = self.other if faults.get("other_port") else self.sock
            if delay:
                threading.Timer(delay / 1000.0, sender.sendto, (out, peer)).start()
            else:
                sender.sendto(out, peer)


def main(argv):
    scenario, log_path = scenario_and_log(argv)
    server = Server(scenario, log_path)
    threading.Thread(target=server.serve, daemon=True).start()
    announce_and_wait(server.port())


if __name__ == "__main__":
    main(sys.argv[1:])
