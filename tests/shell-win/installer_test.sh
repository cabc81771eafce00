#!/bin/sh
# The player's installer under wine: a silent install into a fresh folder puts the program, the
# web-view library and its licence, resources\, the Start-menu shortcut and the uninstaller in
# place; a passive update as the updater starts it replaces them and starts the program again with
# the arguments after /ARGS; the silent uninstaller takes them all away again. Needs a display (the
# passive installer shows its progress).
#   installer_test.sh SETUP.exe MAKENSIS INSTALLER.nsi ICON RECORDER.exe
# RECORDER.exe records the arguments it was started with (the updater's installer stand-in).
set -eu
setup="$1" makensis="$2" script="$3" icon="$4" recorder="$5"
fail() { echo "installer: $*" >&2; exit 1; }
target_win="C:\\orven-install-test-$$"
target="$(winepath -u "$target_win")"
menu="$(winepath -u "$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')")/Microsoft/Windows/Start Menu/Programs"
rm -rf "$target"
trap 'rm -rf "$target"' EXIT

wine "$setup" /S "/D=$target_win" || fail "the installer failed"
for f in orven-launcher.exe libwebview.dll libwebview-LICENSE.txt uninstall.exe resources/steam_appid.txt \
         steam_api64.dll resources/steam_api64.dll; do
    [ -f "$target/$f" ] || fail "$f is missing after the install: $(ls -R "$target")"
done
cmp "$target/steam_api64.dll" "$(dirname "$setup")/src/resources/steam_api64.dll" || fail "another steam_api64.dll"
cmp "$target/libwebview.dll" "$(dirname "$setup")/src/libwebview.dll" || fail "another libwebview.dll"
[ -f "$menu/ORVEN Launcher.lnk" ] || fail "no Start-menu shortcut in $menu"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.orven.launcher' /v UninstallString \
    | grep -q 'uninstall.exe' || fail "no uninstall entry"

# An update as the updater starts it: passive (progress only, no questions), the program started
# again with its arguments; the installed copy is replaced.
echo "damaged" > "$target/libwebview.dll"
wine "$setup" /P /R /UPDATE /ARGS --probe value "/D=$target_win" || fail "the passive update failed"
cmp "$target/libwebview.dll" "$(dirname "$setup")/src/libwebview.dll" || fail "the update left the old file"
# The restarted program puts steam_appid.txt beside itself at start (and, with no WebView2
# runtime here, ends).
i=0
while [ ! -f "$target/steam_appid.txt" ] && [ $i -lt 60 ]; do sleep 0.5; i=$((i + 1)); done
[ -f "$target/steam_appid.txt" ] || fail "/R did not start the program again"

# What the restarted program reads: the same installer script around a program that records its
# arguments, started as the updater starts it.
work="$(mktemp -d)"
trap 'rm -rf "$target" "$work"' EXIT
program_dir="$(dirname "$setup")/src"
cp -r "$program_dir/resources" "$program_dir/libwebview.dll" "$program_dir/libwebview-LICENSE.txt" "$work/"
cp "$recorder" "$work/orven-launcher.exe"
"$makensis" -V1 "-DPROGRAM_DIR=$work" "-DICON=$icon" "-DOUTFILE=$work/setup.exe" "$script" >/dev/null \
    || fail "makensis failed"
ORVEN_INSTALLER_RECORD="$(winepath -w "$work/restarted.json")" \
    wine "$work/setup.exe" /P /R /UPDATE /ARGS --automation 'C:\Games\My "Dir"\' 'two words' "/D=$target_win" \
    || fail "the passive update around the recorder failed"
i=0
while [ ! -f "$work/restarted.json" ] && [ $i -lt 60 ]; do sleep 0.5; i=$((i + 1)); done
python3 - "$work/restarted.json" <<'PY' || fail "the restarted program read other arguments: $(cat "$work/restarted.json" 2>/dev/null)"
import json, sys
assert json.load(open(sys.argv[1]))["args"] == ["--automation", 'C:\\Games\\My "Dir"\\', "two words"]
PY

# The uninstaller copies itself away and works from there: wait for it to finish.
wine "$target_win\\uninstall.exe" /S || fail "the uninstaller failed"
i=0
while [ -e "$target" ] && [ $i -lt 60 ]; do sleep 0.5; i=$((i + 1)); done
[ ! -e "$target" ] || fail "left behind: $(ls -R "$target")"
[ ! -e "$menu/ORVEN Launcher.lnk" ] || fail "the shortcut is still there"
if wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.orven.launcher' >/dev/null 2>&1; then
    fail "the uninstall entry is still there"
fi
echo "installer: install and uninstall OK"
