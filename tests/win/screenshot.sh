#!/usr/bin/env bash
# A screenshot of pklock.exe under Wine on a virtual X server, in a Wine desktop that draws the
# window's frame and title, with a path and a password typed: docs/screenshots/windows/window.png,
# window-password-shown.png after the eye is pressed, and opened-on-a-folder.png of the program
# started with a path. Builds the program first.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh build windows windows-screenshot
cmake --preset windows
cmake --build --preset windows --target pklock_win screenshot_scene

# A prefix of its own: the tests' prefix runs Wine without a display.
export WINEPREFIX="$PWD/build/windows/wine-prefix-screenshot" WINEDEBUG=-all
wine=/usr/lib/wine/wine64
out=docs/screenshots/windows
mkdir -p "$out"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 640x400x24 -nolisten tcp &
xvfb=$!
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
sleep 1

"$wine" wineboot -i >/dev/null 2>&1 || true
# Wine's UI font (Tahoma) has no Chinese: Noto Sans CJK stands in for it, as Microsoft YaHei
# does on a Chinese Windows.
for face in Tahoma "Microsoft Sans Serif" "MS Shell Dlg" "MS Shell Dlg 2"; do
  "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d 'Noto Sans CJK SC' /f \
    >/dev/null
done
/usr/lib/wine/wineserver -w

desktop=/desktop=pklock,360x240
"$wine" explorer "$desktop" "$PWD/build/windows/src/win/pklock.exe" &
# Wait for the window to be drawn: more than the desktop's one colour on the screen.
for _ in $(seq 120); do
  sleep 1
  colours=$(xwd -root -silent -display "$display" | convert xwd:- -crop 360x240+0+0 -format %k info:)
  [[ $colours -gt 8 ]] && break
done
sleep 3
scene=$PWD/build/windows/tests/win/screenshot_scene.exe
shoot() {
  "$wine" explorer "$desktop" "$scene" "$1"
  sleep 2
  xwd -root -silent -display "$display" | convert xwd:- -crop 360x240+0+0 +repage "$out/$2.png"
  echo "$out/$2.png"
}
shoot fill window
shoot eye window-password-shown

# Started on a folder, as a drop onto its icon or "Send to" starts it: opened-on-a-folder.png.
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -w
mkdir -p "$WINEPREFIX/drive_c/users/Public/私人文件"
"$wine" explorer "$desktop" "$PWD/build/windows/src/win/pklock.exe" 'C:\users\Public\私人文件' &
sleep 5
xwd -root -silent -display "$display" | convert xwd:- -crop 360x240+0+0 +repage \
  "$out/opened-on-a-folder.png"
echo "$out/opened-on-a-folder.png"
