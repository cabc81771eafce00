#!/usr/bin/python3
"""Runs one real FTP server (vsftpd, proftpd or pure-ftpd) on 127.0.0.1 for the delivery tests.

The server comes from the packages that scripts/setup unpacks (never an installed system
service) and runs with a config written into --dir, with one account (--user, --password)
whose home is --dir/root. The sessions run as the unprivileged system user "orvenftp", made
here once (the servers refuse to serve a root account, and root would ignore file modes).

  --server vsftpd|proftpd|pure-ftpd
  --no-rename   renaming disabled as each server's own setting does it (vsftpd cmds_denied,
                a proftpd <Limit RNFR RNTO>, pure-ftpd -G)
  --no-overwrite  proftpd only: AllowOverwrite off
  --cut-in-place reset|close
                the server is reached through a relay on 127.0.0.1 that cuts the first STOR of a
                *.json file: half of its bytes reach the server, then the data connection goes,
                by a TCP reset or by a plain close (which looks like the end of the file)
  --cut-copy reset|close
                the same for the first STOR of a *.tmp file (a copy written beside the profile)

Prints "READY <port> <uid> <gid>" once the server greets, or "SKIP <reason>" when it cannot run
here; then runs until killed, and takes the server along.
"""
import argparse
import fcntl
import os
import pwd
import re
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

SERVERS = "/opt/orven-ftp-servers"
SESSION_USER = "orvenftp"


def skip(reason):
    print("SKIP " + reason, flush=True)
    sys.exit(0)


def session_account():
    # Its home is "/": vsftpd changes into it before local_root, and each test has a root of
    # its own.
    try:
        account = pwd.getpwnam(SESSION_USER)
        if account.pw_dir != "/":
            subprocess.run(["usermod", "--home", "/", SESSION_USER], check=False,
                           capture_output=True)
    except KeyError:
        subprocess.run(["useradd", "--system", "--user-group", "--no-create-home",
                        "--home-dir", "/", "--shell", "/bin/sh", SESSION_USER],
                       check=False, capture_output=True)
    try:
        return pwd.getpwnam(SESSION_USER)
    except KeyError:
        skip("cannot create the system user " + SESSION_USER)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def greets(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
            return s.recv(4).startswith(b"220")
    except OSError:
        return False


def vsftpd(args, port, account, root):
    # The account is the session user itself, with the password set here: vsftpd checks
    # local accounts through PAM ("other" is Debian's default stack, pam_unix).
    # Tests started side by side may hold the password file's lock for a moment.
    for _ in range(50):
        if subprocess.run(["chpasswd"], input="%s:%s\n" % (SESSION_USER, args.password),
                          text=True, capture_output=True).returncode == 0:
            break
        time.sleep(0.1)
    else:
        skip("chpasswd could not set the password of " + SESSION_USER)
    os.makedirs(os.path.join(args.dir, "empty"), exist_ok=True)
    conf = os.path.join(args.dir, "vsftpd.conf")
    lines = [
        "listen=YES", "listen_ipv6=NO", "listen_address=127.0.0.1", "listen_port=%d" % port,
        "background=NO", "anonymous_enable=NO", "local_enable=YES", "write_enable=YES",
        "local_umask=077", "chroot_local_user=YES", "allow_writeable_chroot=YES",
        "local_root=" + root, "secure_chroot_dir=" + os.path.join(args.dir, "empty"),
        "pam_service_name=other", "seccomp_sandbox=NO", "isolate=NO", "isolate_network=NO",
        "userlist_enable=NO", "xferlog_enable=NO", "dirmessage_enable=NO",
        "nopriv_user=" + SESSION_USER, "ftpd_banner=ORVEN test vsftpd",
    ]
    if args.no_rename:
        lines.append("cmds_denied=RNFR,RNTO")
    with open(conf, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.chmod(conf, 0o600)
    return [os.path.join(SERVERS, "vsftpd/usr/sbin/vsftpd"), conf], SESSION_USER


def crypted(password):
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        import crypt  # deprecated, but in Debian 12's Python
    return crypt.crypt(password, crypt.mksalt(crypt.METHOD_SHA512))


def proftpd(args, port, account, root):
    passwd = os.path.join(args.dir, "ftpd.passwd")
    group = os.path.join(args.dir, "ftpd.group")
    with open(passwd, "w") as f:
        f.write("%s:%s:%d:%d::%s:/bin/sh\n" % (args.user, crypted(args.password), account.pw_uid,
                                               account.pw_gid, root))
    with open(group, "w") as f:
        f.write("%s:x:%d:\n" % (SESSION_USER, account.pw_gid))
    os.chmod(passwd, 0o600)
    limit = "<Limit RNFR RNTO>\n  DenyAll\n</Limit>\n" if args.no_rename else ""
    conf = os.path.join(args.dir, "proftpd.conf")
    with open(conf, "w") as f:
        f.write("""ServerName "ORVEN test proftpd"
ServerType standalone
DefaultServer on
Port {port}
DefaultAddress 127.0.0.1
SocketBindTight on
UseIPv6 off
User {user}
Group {user}
Umask 022
DefaultRoot ~
RequireValidShell off
AuthOrder mod_auth_file.c
AuthUserFile {passwd}
AuthGroupFile {group}
AuthPAM off
PidFile {dir}/proftpd.pid
ScoreboardFile {dir}/proftpd.scoreboard
DelayTable none
WtmpLog off
UseReverseDNS off
TransferLog none
SystemLog {dir}/proftpd.log
ModulePath {servers}/proftpd-core/usr/lib/proftpd
<Directory />
  AllowOverwrite {overwrite}
  HideNoAccess on
</Directory>
{limit}""".format(port=port, user=SESSION_USER, passwd=passwd, group=group, dir=args.dir,
                  servers=SERVERS, limit=limit, overwrite="off" if args.no_overwrite else "on"))
    return [os.path.join(SERVERS, "proftpd-core/usr/sbin/proftpd"), "-n", "-q", "-c", conf], None


def pure_ftpd(args, port, account, root):
    pw = os.path.join(SERVERS, "pure-ftpd/usr/bin/pure-pw")
    passwd = os.path.join(args.dir, "pureftpd.passwd")
    pdb = os.path.join(args.dir, "pureftpd.pdb")
    subprocess.run([pw, "useradd", args.user, "-u", str(account.pw_uid), "-g",
                    str(account.pw_gid), "-d", root, "-f", passwd],
                   input="%s\n%s\n" % (args.password, args.password), text=True, check=True,
                   capture_output=True)
    subprocess.run([pw, "mkdb", pdb, "-f", passwd], check=True, capture_output=True)
    argv = [os.path.join(SERVERS, "pure-ftpd/usr/sbin/pure-ftpd"), "-S", "127.0.0.1,%d" % port,
            "-l", "puredb:" + pdb, "-E", "-A", "-H", "-u", "1"]
    if args.no_rename:
        argv.append("-G")
    return argv, None


SIOCOUTQ = 0x5411  # the bytes sent that the peer has not acknowledged yet


def pump(source, sink):
    """Copies until the source ends, then ends the sink's direction too."""
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
        sink.shutdown(socket.SHUT_WR)
    except OSError:
        pass


class CutRelay:
    """Stands between the launcher and the server; the only thing it changes is one upload."""

    def __init__(self, server_port, how, suffix):
        self.server_port = server_port
        self.how = how
        self.suffix = suffix
        self.cut_done = threading.Lock()
        self.cut_taken = False
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            client, _ = self.listener.accept()
            threading.Thread(target=self.session, args=(client,), daemon=True).start()

    def take_cut(self):
        with self.cut_done:
            taken, self.cut_taken = self.cut_taken, True
            return not taken

    def session(self, client):
        server = socket.create_connection(("127.0.0.1", self.server_port))
        # The command each data connection serves, by the number of the PASV that opened it: a
        # data thread may first run after the launcher has moved on to its next transfer.
        state = {"pasv": 0, "commands": {}, "changed": threading.Condition()}

        def to_server():
            for line in client.makefile("rb"):
                word = line.split(b" ", 1)[0].strip().upper()
                with state["changed"]:
                    if word == b"PASV":
                        state["pasv"] += 1
                    elif word in (b"STOR", b"APPE", b"RETR", b"LIST", b"NLST", b"MLSD"):
                        state["commands"][state["pasv"]] = line.strip()
                        state["changed"].notify_all()
                server.sendall(line)
            try:
                server.shutdown(socket.SHUT_WR)
            except OSError:
                pass  # the server went first

        def to_client():
            for line in server.makefile("rb"):
                found = re.search(rb"(\d+),(\d+),(\d+),(\d+),(\d+),(\d+)", line)
                if line.startswith(b"227") and found:
                    port = int(found.group(5)) * 256 + int(found.group(6))
                    # Connected before the launcher hears of it, as the launcher itself would
                    # be before it sends the transfer command.
                    upstream = socket.create_connection(("127.0.0.1", port))
                    relay = socket.create_server(("127.0.0.1", 0))
                    # The launcher sends nothing more before it has this reply: the PASV
                    # counted last is the one answered.
                    with state["changed"]:
                        number = state["pasv"]
                    threading.Thread(target=self.data, args=(relay, upstream, state, number),
                                     daemon=True).start()
                    mine = relay.getsockname()[1]
                    line = b"227 Entering Passive Mode (127,0,0,1,%d,%d).\r\n" % (
                        mine // 256, mine % 256)
                client.sendall(line)
            try:
                client.shutdown(socket.SHUT_WR)
            except OSError:
                pass  # the launcher went first

        threading.Thread(target=to_server, daemon=True).start()
        to_client()

    def data(self, relay, server, state, number):
        relay.settimeout(30)
        try:
            client, _ = relay.accept()
        except OSError:
            server.close()
            return
        finally:
            relay.close()
        with state["changed"]:
            state["changed"].wait_for(lambda: number in state["commands"], 30)
            command = state["commands"].get(number, b"")
        if not (command.upper().startswith(b"STOR ") and command.endswith(self.suffix)
                and self.take_cut()):
            threading.Thread(target=pump, args=(client, server), daemon=True).start()
            pump(server, client)
            return
        data = b""
        while True:
            chunk = client.recv(65536)
            if not chunk:
                break
            data += chunk
        try:
            server.sendall(data[: len(data) // 2])
            if self.how == "reset":
                # Queued bytes are read before a reset, once they have arrived: wait for that.
                deadline = time.monotonic() + 10
                while (struct.unpack("i", fcntl.ioctl(server, SIOCOUTQ, b"\0\0\0\0"))[0] > 0
                       and time.monotonic() < deadline):
                    time.sleep(0.001)
                server.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError as error:
            print(f"cut relay: the server's data connection went first: {error}", file=sys.stderr)
        finally:
            server.close()
            client.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True, choices=["vsftpd", "proftpd", "pure-ftpd"])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--no-rename", action="store_true")
    parser.add_argument("--no-overwrite", action="store_true")
    parser.add_argument("--cut-in-place", choices=["reset", "close"])
    parser.add_argument("--cut-copy", choices=["reset", "close"])
    args = parser.parse_args()

    if os.geteuid() != 0:
        skip("the FTP servers need root to switch to their session user")
    binary = {"vsftpd": "vsftpd/usr/sbin/vsftpd", "proftpd": "proftpd-core/usr/sbin/proftpd",
              "pure-ftpd": "pure-ftpd/usr/sbin/pure-ftpd"}[args.server]
    if not os.path.exists(os.path.join(SERVERS, binary)):
        skip("%s is not unpacked in %s (scripts/setup does it)" % (args.server, SERVERS))
    account = session_account()
    root = os.path.join(args.dir, "root")
    os.makedirs(os.path.join(root, "profiles"), exist_ok=True)
    os.chmod(args.dir, 0o755)
    for path in (root, os.path.join(root, "profiles")):
        os.chown(path, account.pw_uid, account.pw_gid)
        os.chmod(path, 0o755)

    start = {"vsftpd": vsftpd, "proftpd": proftpd, "pure-ftpd": pure_ftpd}[args.server]
    for _ in range(5):  # a port taken between the probe and the server's bind: another one
        port = free_port()
        argv, user = start(args, port, account, root)
        if user is not None:
            args.user = user
        log = open(os.path.join(args.dir, args.server + ".out"), "ab")
        server = subprocess.Popen(argv, stdout=log, stderr=log, stdin=subprocess.DEVNULL,
                                  start_new_session=True)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and server.poll() is None and not greets(port):
            time.sleep(0.05)
        if server.poll() is None and greets(port):
            break
        server.kill()
        server.wait()
    else:
        with open(os.path.join(args.dir, args.server + ".out"), "rb") as f:
            skip("%s did not start: %s" % (args.server, f.read()[-300:].decode(errors="replace")))

    # The main thread waits for the server; the handler only ends it, and the wait returns.
    def stop(*_):
        try:
            os.killpg(server.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if args.cut_in_place:
        port = CutRelay(port, args.cut_in_place, b".json").port
    elif args.cut_copy:
        port = CutRelay(port, args.cut_copy, b".tmp").port
    print("READY %d %d %d %s" % (port, account.pw_uid, account.pw_gid, args.user), flush=True)
    server.wait()


if __name__ == "__main__":
    main()
