#!/bin/sh
# Checks each program file given with the subsystem it must have (GUI or CUI): that subsystem,
# the icon group (seven 32-bit icons, 16 to 256 pixels), the version record, the
# common-controls manifest and the "NSS" marker.
#   check_resources.sh PROGRAM.exe GUI|CUI [PROGRAM.exe GUI|CUI …]
set -eu
fail() { echo "$exe: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
checked=""
while [ $# -ge 2 ]; do
    exe="$1" subsystem="$2"
    shift 2
    checked="$checked $exe"
    # A window program must not open a console beside its window; the tool is one.
    x86_64-w64-mingw32-objdump -p "$exe" | grep -Eq "^Subsystem[[:space:]]+[0-9a-f]+[[:space:]]+\\(Windows $subsystem\\)" \
        || fail "not a Windows $subsystem program: $(x86_64-w64-mingw32-objdump -p "$exe" | grep '^Subsystem')"
    wrestool -x -t 14 "$exe" > "$tmp/group.ico" || fail "no icon group"
    icotool -l "$tmp/group.ico" > "$tmp/icons"
    for size in 16 24 32 48 64 128 256; do
        grep -q -- "--width=$size --height=$size --bit-depth=32" "$tmp/icons" \
            || fail "no 32-bit $size-pixel icon: $(cat "$tmp/icons")"
    done
    [ "$(wc -l < "$tmp/icons")" -eq 7 ] || fail "not seven icons: $(cat "$tmp/icons")"

    x86_64-w64-mingw32-windres -i "$exe" -O rc > "$tmp/res.rc" 2>/dev/null \
        || fail "windres cannot read the resources"
    for value in '"CompanyName", "ORVEN Project"' '"ProductName", "ORVEN Launcher"' \
                 '"FileDescription", "ORVEN Launcher"' '"FileVersion", "1.0.0"' \
                 '"ProductVersion", "1.0.0"' 'FILEVERSION 1, 0, 0, 0' 'PRODUCTVERSION 1, 0, 0, 0'; do
        grep -q -- "$value" "$tmp/res.rc" || fail "version record lacks $value"
    done
    wrestool -x --raw -t 24 "$exe" > "$tmp/manifest" || fail "no manifest"
    grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' "$tmp/manifest" \
        || fail "manifest does not ask for common controls 6.0.0.0"

    x86_64-w64-mingw32-objdump -s -j .instknd "$exe" > "$tmp/marker" 2>/dev/null \
        || fail "no installer-kind section"
    grep -q '4e535300' "$tmp/marker" || fail "installer-kind section is not \"NSS\": $(cat "$tmp/marker")"
done
[ -n "$checked" ] || { echo "no program given" >&2; exit 1; }
echo "resources ok:$checked"
