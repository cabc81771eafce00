#!/bin/sh
# The launcher's needed libraries as readelf reads them: the C and C++ runtimes' and the
# window's must be among them (a failed or empty read proves nothing), a Steam library must not
# (the launcher loads it at run time, when there is one).
#   needed_libraries.sh PROGRAM
set -eu
dynamic="$(readelf -d "$1")" || { echo "readelf cannot read $1" >&2; exit 1; }
needed="$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')"
status=0
for library in libc.so.6 libstdc++.so.6 libgtk-3.so.0 libwebkit2gtk-4.1.so.0 libcurl.so.4; do
  printf '%s\n' "$needed" | grep -qxF "$library" || { echo "$1 does not need $library" >&2; status=1; }
done
if printf '%s\n' "$needed" | grep -i steam; then
  echo "$1 needs a Steam library" >&2
  status=1
fi
exit $status
