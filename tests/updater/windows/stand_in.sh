#!/bin/sh
# The Linux side of the updater's tests under wine: the update endpoint stand-in on 127.0.0.1
# beside real minisign signatures of the installer stand-in, or stops it.
#   stand_in.sh start DIR UPDATE_SERVER.py INSTALLER.exe KEY VERSION
#     KEY.pub, KEY.key: key A, the one the programs under test trust
#     DIR/port ("PORT n"), DIR/pubkey (key A, Base64), DIR/installer.exe,
#     DIR/offer-a.json, DIR/offer-b.json: routes offering version 1.0.4 with the installer signed
#       by key A or by a foreign key B to the programs of VERSION (the build's); a test offers
#       one by renaming a copy to DIR/routes.json
#   stand_in.sh stop DIR
set -eu
dir=$2
case $1 in
start)
    rm -rf "$dir" && mkdir -p "$dir"
    # Padded, so that the download comes in many pieces (the loader ignores what follows the
    # program's own contents).
    cp "$4" "$dir/installer.exe"
    head -c 1048576 /dev/urandom >> "$dir/installer.exe"
    cp "$5.pub" "$dir/a.pub"
    cp "$5.key" "$dir/a.key"
    minisign -G -W -f -p "$dir/b.pub" -s "$dir/b.key" >/dev/null
    for k in a b; do
        minisign -S -s "$dir/$k.key" -m "$dir/installer.exe" -x "$dir/$k.minisig" -t "version:1.0.4" >/dev/null
    done
    base64 -w0 "$dir/a.pub" > "$dir/pubkey"
    echo '{}' > "$dir/routes.json"
    : > "$dir/requests.log"
    # Serves until its standard input closes: a FIFO opened for reading and writing never does.
    mkfifo "$dir/in"
    python3 "$3" --routes "$dir/routes.json" --log "$dir/requests.log" <> "$dir/in" > "$dir/port" 2> "$dir/stderr" &
    echo $! > "$dir/pid"
    for _ in $(seq 100); do
        if grep -q '^PORT ' "$dir/port" 2>/dev/null; then
            python3 - "$dir" "$(sed -n 's/^PORT //p' "$dir/port")" "$6" <<'PY'
import base64, json, sys
folder, port, running = sys.argv[1], sys.argv[2], sys.argv[3]
for key in "ab":
    with open(f"{folder}/{key}.minisig", "rb") as f:
        signature = base64.b64encode(f.read()).decode()
    setup = f"http://127.0.0.1:{port}/files/setup.exe"
    manifest = {"version": "1.0.4",
                "platforms": {"windows-x86_64": {"url": setup, "signature": signature}}}
    # Paced, so that the pieces arrive one by one.
    routes = {f"/api/update/windows/x86_64/{running}": {"body": json.dumps(manifest)},
              "/files/setup.exe": {"body_file": f"{folder}/installer.exe", "piece": 65536, "pause": 0.01}}
    with open(f"{folder}/offer-{key}.json", "w") as f:
        json.dump(routes, f)
PY
            exit 0
        fi
        sleep 0.1
    done
    echo "the update stand-in did not start:" >&2
    cat "$dir/stderr" >&2
    exit 1
    ;;
stop)
    [ -f "$dir/pid" ] && kill "$(cat "$dir/pid")" 2>/dev/null || true
    ;;
esac
