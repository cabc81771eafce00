#!/bin/sh
# The player's installer under wine: without the Visual C++ runtime it installs nothing and says
# so; a silent install into a fresh folder puts the program, the web-view library and its
# licence, resources\, the Start-menu shortcut and the uninstaller in place; a passive update as
# the updater starts it waits for every running copy of the program, replaces the files and
# starts the program again with the arguments after /ARGS; the silent uninstaller takes away all
# of it and what the program placed beside itself. Needs a display (the passive installer shows
# its progress).
#   installer_test.sh SETUP.exe MAKENSIS INSTALLER.nsi ICON RECORDER.exe SLEEPER.exe
# RECORDER.exe records the arguments it was started with (the updater's installer stand-in);
# SLEEPER.exe SECONDS FILE stands in for a running copy of the program.
set -eu
setup="$1" makensis="$2" script="$3" icon="$4" recorder="$5" sleeper="$6"
fail() { echo "installer: $*" >&2; exit 1; }
target_win="C:\\orven-install-test-$$"
target="$(winepath -u "$target_win")"
menu="$(winepath -u "$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')")/Microsoft/Windows/Start Menu/Programs"
rm -rf "$target"
trap 'rm -rf "$target"' EXIT

work="$(mktemp -d)"
trap 'rm -rf "$target" "$work"' EXIT
program_dir="$(dirname "$setup")/src"

# Where the runtime is missing (a folder without it in place of System32): nothing is installed,
# and the exit code says why.
"$makensis" -V1 -DVERSION=0.0.1 "-DPROGRAM_DIR=$program_dir" "-DICON=$icon" "-DOUTFILE=$work/no-runtime.exe" \
    "-DRUNTIME_DIR=C:\\orven-no-runtime-$$" "$script" >/dev/null || fail "makensis failed"
status=0
wine "$work/no-runtime.exe" /S "/D=$target_win" || status=$?
[ "$status" -eq 3 ] || fail "without the runtime the installer ended with $status, not 3"
[ ! -e "$target" ] || fail "without the runtime something was installed: $(ls -R "$target")"

wine "$setup" /S "/D=$target_win" || fail "the installer failed"
for f in orven-launcher.exe libwebview.dll libwebview-LICENSE.txt uninstall.exe resources/steam_appid.txt \
         resources/steam_api64.dll; do
    [ -f "$target/$f" ] || fail "$f is missing after the install: $(ls -R "$target")"
done
cmp "$target/resources/steam_api64.dll" "$(dirname "$setup")/src/resources/steam_api64.dll" \
    || fail "another steam_api64.dll"
cmp "$target/libwebview.dll" "$(dirname "$setup")/src/libwebview.dll" || fail "another libwebview.dll"
[ -f "$menu/ORVEN Launcher.lnk" ] || fail "no Start-menu shortcut in $menu"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.orven.launcher' /v UninstallString \
    | grep -q 'uninstall.exe' || fail "no uninstall entry"

# Two copies of the program still running, ending after 3 and 14 s (longer than the installer
# ever waited before): the update waits for both, then replaces the program.
cp "$sleeper" "$target/orven-launcher.exe"
wine "$target_win\\orven-launcher.exe" 3 "$(winepath -w "$work")\\ended-3" &
wine "$target_win\\orven-launcher.exe" 14 "$(winepath -w "$work")\\ended-14" &
sleep 1
wine "$setup" /P /UPDATE "/D=$target_win" || fail "the update over running copies failed"
[ -f "$work/ended-14" ] || fail "the update did not wait for the last running copy"
cmp "$target/orven-launcher.exe" "$program_dir/orven-launcher.exe" || fail "the running program was not replaced"
wait

# An update as the updater starts it: passive (progress only, no questions), the program started
# again with its arguments; the installed copy is replaced.
echo "damaged" > "$target/libwebview.dll"
# The restarted program inherits the installer's standard error; with no WebView2 runtime here it
# says so there and ends: that line is the sign that /R started it.
wine "$setup" /P /R /UPDATE /ARGS --probe value "/D=$target_win" 2>"$work/restarted.err" \
    || fail "the passive update failed"
cmp "$target/libwebview.dll" "$program_dir/libwebview.dll" || fail "the update left the old file"
i=0
while ! grep -q "WebView2 Runtime is missing" "$work/restarted.err" && [ $i -lt 60 ]; do
    sleep 0.5; i=$((i + 1))
done
grep -q "WebView2 Runtime is missing" "$work/restarted.err" || fail "/R did not start the program again"

# What the restarted program reads: the same installer script around a program that records its
# arguments, started as the updater starts it.
cp -r "$program_dir/resources" "$program_dir/libwebview.dll" "$program_dir/libwebview-LICENSE.txt" "$work/"
cp "$recorder" "$work/orven-launcher.exe"
"$makensis" -V1 -DVERSION=0.0.1 "-DPROGRAM_DIR=$work" "-DICON=$icon" "-DOUTFILE=$work/setup.exe" "$script" >/dev/null \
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

# What a run leaves beside the program: the Steam files it places once its window shows, and the
# web engine's cache, as a run with the engine would leave them.
cp "$target/resources/steam_appid.txt" "$target/resources/steam_api64.dll" "$target/"
engine="$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')")/com.orven.launcher"
mkdir -p "$engine/webview/Default"
echo cache > "$engine/webview/Default/Cache"

# The uninstaller copies itself away and works from there: wait for it to finish.
wine "$target_win\\uninstall.exe" /S || fail "the uninstaller failed"
i=0
while [ -e "$target" ] && [ $i -lt 60 ]; do sleep 0.5; i=$((i + 1)); done
[ ! -e "$target" ] || fail "left behind: $(ls -R "$target")"
[ ! -e "$engine" ] || fail "the web engine's cache is still there: $(ls -R "$engine")"
[ ! -e "$menu/ORVEN Launcher.lnk" ] || fail "the shortcut is still there"
if wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.orven.launcher' >/dev/null 2>&1; then
    fail "the uninstall entry is still there"
fi
echo "installer: install and uninstall OK"
