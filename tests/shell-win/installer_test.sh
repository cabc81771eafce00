#!/bin/sh
# The player's installer under wine: a silent install into a fresh folder puts the program, the
# web-view library and its licence, resources\, the Start-menu shortcut and the uninstaller in
# place; the silent uninstaller takes them all away again.
set -eu
setup="$1"
fail() { echo "installer: $*" >&2; exit 1; }
target_win="C:\\orven-install-test-$$"
target="$(winepath -u "$target_win")"
menu="$(winepath -u "$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')")/Microsoft/Windows/Start Menu/Programs"
rm -rf "$target"
trap 'rm -rf "$target"' EXIT

wine "$setup" /S "/D=$target_win" || fail "the installer failed"
for f in orven-launcher.exe libwebview.dll libwebview-LICENSE.txt uninstall.exe resources/steam_appid.txt; do
    [ -f "$target/$f" ] || fail "$f is missing after the install: $(ls -R "$target")"
done
cmp "$target/libwebview.dll" "$(dirname "$setup")/src/libwebview.dll" || fail "another libwebview.dll"
[ -f "$menu/ORVEN Launcher.lnk" ] || fail "no Start-menu shortcut in $menu"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.orven.launcher' /v UninstallString \
    | grep -q 'uninstall.exe' || fail "no uninstall entry"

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
