#!/usr/bin/python3
"""A real FTP server (pyftpdlib) on 127.0.0.1 for the shop delivery tests.

One account whose home is --root. Every command line received is appended to --log as it
arrived (so tests can check the exact sequence). The greeting is long enough to be sent as a
multi-line reply. --fault injects misbehaviours (several joined by commas):
  greeting-421      the greeting is 421 and the connection closes
  silent-greeting   no greeting at all
  silent-user       USER is never answered
  stor-451          every STOR is refused with 451
  stor-half         every STOR stores half of what arrives, then aborts with 426 (a full disk)
  stor-profile-half as stor-half, for every STOR but one of a temporary file (*.tmp)
  rnto-553          every RNTO is refused with 553
  rnto-over-553     an RNTO onto an existing file is refused with 553
  rnto-tmp-451      an RNTO of a temporary file (*.tmp) is refused with 451
  no-rename         RNFR is not implemented (502)
  rnfr-550          RNFR and RNTO are refused with 550 (renaming disabled by configuration)
  retr-550          RETR answers 550 for every file, existing ones too (one it cannot open)
  retr-truncate     RETR sends part of the file, then aborts with 426
  listing-451       NLST, LIST and MLSD are refused with 451
  dele-drop         DELE closes the connection without an answer
  pasv-elsewhere    PASV names 127.0.0.2, where nothing listens
  retr-trickle      RETR sends "[" one byte every 100 ms, without end
  retr-slow         RETR waits a second before it starts
  greeting-trickle  the greeting is a multi-line reply that gains a line every 100 ms, without end
  nlst-endless      NLST sends names as fast as they are read, without end
  nlst-450          NLST answers 450 No files found (as some servers do for a folder of folders)
  mkd-550           MKD is refused with 550, whatever the folder
  profile-readonly  APPE and STOR of an existing <id>.json are refused with 550 (a read-only file)
  drop-after-aside  the first RNTO to a *.old name is carried out, then the connection closes
                    without an answer
  appe-451          APPE is refused with 451 (proftpd without AllowStoreRestart)
  stor-cut          a STOR of a *.json file keeps half of what arrives, then answers
                    "426 Connection closed; transfer aborted."
  stor-short        a STOR of a *.json file keeps half of what arrives and answers 226, as for a
                    data connection that closed early
  stor-short-tmp    as stor-short, for a STOR of a temporary file (*.tmp)
  stor-cut-empty    as stor-cut, keeping nothing: the profile is left empty
  dele-550          DELE is refused with 550 (an account that may not remove files)
  mdtm-502          MDTM is not implemented (502)
  pasv-multiline    PASV is answered by a multi-line 227 whose numbers stand on its first line
  echo-password     a refused PASS, and every MKD (refused with 550), echo the password in every
                    form: as it is, URL-encoded (upper and lower case, "+" for a blank, every
                    byte), and split, its halves on two lines and apart in the last one
Prints "READY <port>" once listening; runs until killed.
"""
import argparse
import errno
import logging
import os
import sys
import time
import urllib.parse

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, FileProducer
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


class HalfWritingFile:
    """Takes half of the first chunk, then fails the way a full disk would; with `silent`,
    takes half of every chunk and lets the transfer end well."""

    def __init__(self, f, error=errno.ENOSPC, silent=False, keep=0.5):
        self.f = f
        self.name = f.name
        self.closed = False
        self.error = error
        self.silent = silent
        self.keep = keep

    def write(self, chunk):
        self.f.write(chunk[: int(len(chunk) * self.keep)])
        self.f.flush()
        if not self.silent:
            raise OSError(self.error, os.strerror(self.error))

    def close(self):
        self.closed = True
        self.f.close()


class CutDTPHandler(DTPHandler):
    """Answers a transfer cut by the connection as a server that lost its data connection."""

    def handle_error(self):
        # pyftpdlib wraps the file's error in one of its own.
        error = sys.exc_info()[1]
        inner = error.args[0] if error is not None and error.args else None
        if isinstance(inner, OSError) and inner.errno == errno.ECONNRESET:
            self._resp = ("426 Connection closed; transfer aborted.", logging.debug)
            self.close()
            return
        return super().handle_error()


class Trickle:
    """A producer that gives one byte every 100 ms, for ever."""

    def more(self):
        time.sleep(0.1)
        return b"["


class EndlessNames:
    """A producer of file names that never runs dry."""

    def __init__(self):
        self.n = 0

    def more(self):
        self.n += 1
        return "".join("name-%d-%d.json\r\n" % (self.n, i) for i in range(1000)).encode()


def echo(code, text, secret):
    """A reply that carries the secret in every form a server might write it in."""
    half = len(secret) // 2
    head, tail = secret[:half], secret[half:]
    every_byte = "".join("%%%02X" % b for b in secret.encode("utf-8"))
    forms = [secret, urllib.parse.quote(secret, safe=""),
             urllib.parse.quote(secret, safe="").lower(), urllib.parse.quote_plus(secret),
             every_byte, head + " and " + tail]
    return "%d-%s %s\r\n%d %s | %s" % (code, text, head, code, tail, " | ".join(forms))


def make_handler(args):
    faults = set(args.fault.split(","))

    class Handler(FTPHandler):
        # A refused login is answered at once rather than after pyftpdlib's 3 s pause.
        auth_failed_timeout = 0.05
        banner = "ORVEN test FTP server on loopback, ready for the shop delivery tests of the launcher."

        def pre_process_command(self, line, cmd, arg):
            with open(args.log, "a", encoding="utf-8", errors="replace") as f:
                f.write(line + "\n")
            if "silent-user" in faults and cmd == "USER":
                return
            return super().pre_process_command(line, cmd, arg)

        def trickle_greeting(self):
            if not self.connected:
                return
            self.push("220-still greeting you\r\n")
            self.ioloop.call_later(0.1, self.trickle_greeting)

        def handle(self):
            if "greeting-trickle" in faults:
                self.trickle_greeting()
                return
            if "greeting-421" in faults:
                self.respond("421 Service not available, closing control connection.")
                self.close_when_done()
                return
            if "silent-greeting" in faults:
                return
            super().handle()

        def ftp_PASS(self, line):
            if "echo-password" in faults and line != args.password:
                self.push(echo(530, "Login incorrect, you sent", line) + "\r\n")
                return
            return super().ftp_PASS(line)

        def ftp_MKD(self, path):
            if "echo-password" in faults:
                self.push(echo(550, "Cannot create the folder for", args.password) + "\r\n")
                return
            if "mkd-550" in faults:
                self.respond("550 Permission denied.")
                return
            return super().ftp_MKD(path)

        def ftp_STOR(self, file, mode="w"):
            if ("profile-readonly" in faults and file.endswith(".json")
                    and os.path.exists(file)):
                self.respond("550 Permission denied.")
                return
            if "stor-451" in faults:
                self.respond("451 Requested action aborted: local error in processing.")
                return
            half = "stor-half" in faults or (
                "stor-profile-half" in faults and not file.endswith(".tmp"))
            short_tmp = file.endswith(".tmp") and "stor-short-tmp" in faults
            cut = short_tmp or file.endswith(".json") and (
                "stor-cut" in faults or "stor-short" in faults or "stor-cut-empty" in faults)
            if not half and not cut:
                return super().ftp_STOR(file, mode)
            opener = self.fs.open
            if cut:
                self.fs.open = lambda path, how: HalfWritingFile(
                    opener(path, how), errno.ECONNRESET,
                    silent="stor-short" in faults or short_tmp,
                    keep=0 if "stor-cut-empty" in faults else 0.5)
            else:
                self.fs.open = lambda path, how: HalfWritingFile(opener(path, how))
            try:
                return super().ftp_STOR(file, mode)
            finally:
                del self.fs.open

        def ftp_APPE(self, file):
            if "appe-451" in faults:
                self.respond("451 Append/Restart not permitted, try again")
                return
            return super().ftp_APPE(file)

        def ftp_RNFR(self, path):
            if "no-rename" in faults:
                self.respond("502 Command not implemented.")
                return
            if "rnfr-550" in faults:
                self.respond("550 Permission denied.")
                return
            return super().ftp_RNFR(path)

        def ftp_RNTO(self, path):
            source = self._rnfr or ""
            refusal = None
            if "rnto-553" in faults or ("rnto-over-553" in faults and os.path.exists(path)):
                refusal = "553 Requested action not taken: file exists."
            elif "rnto-tmp-451" in faults and source.endswith(".tmp"):
                refusal = "451 Requested action aborted: local error in processing."
            if refusal:
                self._rnfr = None
                self.respond(refusal)
                return
            marker = args.log + ".dropped"
            if ("drop-after-aside" in faults and path.endswith(".old")
                    and not os.path.exists(marker)):
                open(marker, "w").close()
                os.rename(source, path)
                self._rnfr = None
                self.close()
                return
            return super().ftp_RNTO(path)

        def listing_refused(self):
            if "listing-451" in faults:
                self.respond("451 Requested action aborted: local error in processing.")
                return True
            return False

        def ftp_LIST(self, path):
            if self.listing_refused():
                return
            return super().ftp_LIST(path)

        def ftp_MLSD(self, path):
            if self.listing_refused():
                return
            return super().ftp_MLSD(path)

        def ftp_NLST(self, path):
            if self.listing_refused():
                return
            if "nlst-450" in faults:
                self.respond("450 No files found")
                return
            if "nlst-endless" in faults:
                self.push_dtp_data(EndlessNames(), isproducer=True, cmd="NLST")
                return path
            return super().ftp_NLST(path)

        def ftp_MDTM(self, path):
            if "mdtm-502" in faults:
                self.respond("502 Command not implemented.")
                return
            return super().ftp_MDTM(path)

        def respond(self, resp, logfun=logging.debug):
            if "pasv-multiline" in faults and resp.startswith("227 "):
                self.push("227-" + resp[4:] + "\r\n227 Passive mode on.\r\n")
                return
            return super().respond(resp, logfun)

        def ftp_DELE(self, path):
            if "dele-550" in faults:
                self.respond("550 Permission denied.")
                return
            if "dele-drop" in faults:
                self.close()
                return
            return super().ftp_DELE(path)

        def ftp_RETR(self, file):
            if "retr-550" in faults:
                self.respond("550 Permission denied.")
                return
            if "retr-slow" in faults:
                time.sleep(1.0)
            if "retr-trickle" in faults:
                self.push_dtp_data(Trickle(), isproducer=True, cmd="RETR")
                return file
            if "retr-truncate" not in faults:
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

    if "pasv-elsewhere" in faults:
        Handler.masquerade_address = "127.0.0.2"
    if "stor-cut" in faults or "stor-cut-empty" in faults:
        Handler.dtp_handler = CutDTPHandler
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
