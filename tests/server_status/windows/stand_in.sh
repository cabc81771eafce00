#!/bin/sh
# Starts the A2S stand-in in the background for a Windows test under wine, or stops it.
#   stand_in.sh start DIR SERVER.py SCENARIO.json   (writes DIR/port: "PORT n", DIR/pid)
#   stand_in.sh stop DIR
set -eu
dir=$2
case $1 in
start)
    rm -rf "$dir" && mkdir -p "$dir"
    # The server serves until its standard input closes: a FIFO opened for reading and
    # writing never does. No descriptor of ctest's is inherited.
    mkfifo "$dir/in"
    python3 "$3" "$4" <> "$dir/in" > "$dir/port" 2> "$dir/stderr" &
    echo $! > "$dir/pid"
    for _ in $(seq 100); do
        grep -q '^PORT ' "$dir/port" 2>/dev/null && exit 0
        sleep 0.1
    done
    echo "the A2S stand-in did not start:" >&2
    cat "$dir/stderr" >&2
    exit 1
    ;;
stop)
    [ -f "$dir/pid" ] && kill "$(cat "$dir/pid")" 2>/dev/null || true
    ;;
esac
