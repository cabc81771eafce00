#!/bin/sh
# The Linux side of the updater's test under wine: real minisign keys and signatures of the
# installer stand-in, and the update endpoint stand-in on 127.0.0.1, or stops it.
#   stand_in.sh start DIR UPDATE_SERVER.py INSTALLER.exe
#     DIR/port ("PORT n"), DIR/pubkey (key A, Base64), DIR/installer.exe,
#     DIR/signed-a, DIR/signed-b (Base64 signatures of it by key A and by a foreign key B)
#   stand_in.sh stop DIR
set -eu
dir=$2
case $1 in
start)
    rm -rf "$dir" && mkdir -p "$dir"
    cp "$4" "$dir/installer.exe"
    for k in a b; do
        minisign -G -W -f -p "$dir/$k.pub" -s "$dir/$k.key" >/dev/null
        minisign -S -s "$dir/$k.key" -m "$dir/installer.exe" -x "$dir/$k.minisig" -t "version:1.0.4" >/dev/null
        base64 -w0 "$dir/$k.minisig" > "$dir/signed-$k"
    done
    base64 -w0 "$dir/a.pub" > "$dir/pubkey"
    echo '{}' > "$dir/routes.json"
    : > "$dir/requests.log"
    # Serves until its standard input closes: a FIFO opened for reading and writing never does.
    mkfifo "$dir/in"
    python3 "$3" --routes "$dir/routes.json" --log "$dir/requests.log" <> "$dir/in" > "$dir/port" 2> "$dir/stderr" &
    echo $! > "$dir/pid"
    for _ in $(seq 100); do
        grep -q '^PORT ' "$dir/port" 2>/dev/null && exit 0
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
