#!/usr/bin/python3
"""A real FTP server (pyftpdlib) on 127.0.0.1 for the shop delivery tests.

One account whose home is --root. Every command line received is appended to --log as it
arrived (so tests can check the exact sequence). The greeting is long enough to be sent as a
multi-line reply. --fault injects one misbehaviour:
  greeting-421   the greeting is 421 and the connection closes
  silent-greeting no greeting at all
  silent-user    USER is never answered
  stor-451       every STOR is refused with 451
  rnto-553       every RNTO is refused with 553
  retr-truncate  RETR sends part of the file, then aborts with 426
  pasv-elsewhere PASV names 127.0.0.2, where nothing listens
Prints "READY <port>" once listening; runs until killed.
"""
import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, FileProducer
from pyftpdlib.servers import FTPServer


class TruncatingFile:
    """Gives the first half of the file, then fails the way a broken disk would."""

    def __init__(self, f):
        self.f = f
        self.data = f.read()
        self.sent = False
        self.name = f.name
        self.closed = False

    def read(self, size=-1):
        if self.sent:
            raise OSError(5, "Input/output error")
        self.sent = True
        return self.data[: max(1, len(self.data) // 2)]

    def close(self):
        self.closed = True
        self.f.close()


def make_handler(args):
    class Handler(FTPHandler):
        # A refused login is answered at once rather than after pyftpdlib's 3 s pause.
        auth_failed_timeout = 0.05
        banner = "ORVEN test FTP server on loopback, ready for the shop delivery tests of the launcher."

        def pre_process_command(self, line, cmd, arg):
            with open(args.log, "a", encoding="utf-8", errors="replace") as f:
                f.write(line + "\n")
            if args.fault == "silent-user" and cmd == "USER":
                return
            return super().pre_process_command(line, cmd, arg)

        def handle(self):
            if args.fault == "greeting-421":
                self.respond("421 Service not available, closing control connection.")
                self.close_when_done()
                return
            if args.fault == "silent-greeting":
                return
            super().handle()

        def ftp_STOR(self, file, mode="w"):
            if args.fault == "stor-451":
                self.respond("451 Requested action aborted: local error in processing.")
                return
            return super().ftp_STOR(file, mode)

        def ftp_RNTO(self, path):
            if args.fault == "rnto-553":
                self.respond("553 Requested action not taken: file exists.")
                return
            return super().ftp_RNTO(path)

        def ftp_RETR(self, file):
            if args.fault != "retr-truncate":
                return super().ftp_RETR(file)
            try:
                fd = self.run_as_current_user(self.fs.open, file, "rb")
            except OSError as err:
                self.respond("550 %s." % err.strerror)
                return
            wrapped = TruncatingFile(fd)
            self.push_dtp_data(FileProducer(wrapped, self._current_type), isproducer=True,
                               file=wrapped, cmd="RETR")
            return file

    if args.fault == "pasv-elsewhere":
        Handler.masquerade_address = "127.0.0.2"
    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--fault", default="none")
    args = parser.parse_args()
    logging.basicConfig(level=logging.CRITICAL)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    handler = make_handler(args)
    handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), handler)
    print("READY %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
