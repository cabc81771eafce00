#!/usr/bin/python3
"""A loopback stand-in for the BattleMetrics web API (plain HTTP on 127.0.0.1).

    battlemetrics_server.py [--log FILE] [SCENARIO.json]

Prints "PORT <n>" once it listens, then serves until its standard input closes. Every request
gets the scenario's answer, whatever its path (the tests check the path in the log):

    status      HTTP status (default 200)
    body        a JSON value sent as the body (default {"data": []})
    body_text   a text sent as the body instead (for replies that are not JSON)
    fault       "close": drop the connection without an answer
                "hang": send nothing for hang_s seconds (default 15)
                "huge": a body of huge_mb MiB (default 17) of JSON white space
                "slow_body": the headers at once, the body after hang_s seconds

The log file gets one line per request: the method, a blank and the raw request target.
"""

import json
import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from stand_in import announce_and_wait, scenario_and_log  # noqa: E402


def make_handler(scenario, log_path):
    log_lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            if log_path:
                with log_lock, open(log_path, "a", encoding="utf-8") as log:
                    log.write(self.command + " " + self.path + "\n")
            fault = scenario.get("fault")
            hang_s = scenario.get("hang_s", 15)
            if fault == "close":
                self.connection.shutdown(socket.SHUT_RDWR)
                self.close_connection = True
                return
            if fault == "hang":
                time.sleep(hang_s)
                self.close_connection = True
                return
            if "body_text" in scenario:
                body = scenario["body_text"].encode("utf-8")
            else:
                body = json.dumps(scenario.get("body", {"data": []}), ensure_ascii=False).encode("utf-8")
            if fault == "huge":
                body = b" " * (scenario.get("huge_mb", 17) << 20) + body
            self.send_response(scenario.get("status", 200))
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                if fault == "slow_body":
                    self.wfile.flush()
                    time.sleep(hang_s)
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):
                pass

    return Handler


def main(argv):
    scenario, log_path = scenario_and_log(argv)
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(scenario, log_path))
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    announce_and_wait(server.server_address[1])


if __name__ == "__main__":
    main(sys.argv[1:])
