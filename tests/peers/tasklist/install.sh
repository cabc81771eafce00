#!/bin/sh
# Puts the tasklist stand-in in place of wine's stub in the build's own prefix (scripts/test-windows
# says which with ORVEN_SCRATCH_PROFILE); a prefix given from outside is left as it is.
#   install.sh TASKLIST_STAND_IN_EXE
set -eu
if [ "${ORVEN_SCRATCH_PROFILE:-}" != 1 ]; then
  echo "not the build's own wine prefix: its tasklist is left as it is (run scripts/test-windows)" >&2
  exit 1
fi
cp "$1" "$WINEPREFIX/drive_c/windows/system32/tasklist.exe"
# The program file is ours now; wine would otherwise keep running its built-in one.
wine reg add 'HKCU\Software\Wine\DllOverrides' /v tasklist.exe /d native /f >/dev/null
