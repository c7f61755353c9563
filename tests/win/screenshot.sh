#!/usr/bin/env bash
# Screenshots of pklock.exe under Wine on a virtual X server, in a Wine desktop that draws the
# window's frame and title: with a path and a password typed (window.png), after the eye is pressed
# and pressed again, after a password typed key by key and after a notice (the eye stays drawn),
# the notice over the window, the choose dialog opened at the folder the field names, the
# wrong-password warning, the encrypt-again question, and the
# window with an 18 pt and a 20 pt system font, and the program started with a path
# (opened-on-a-folder.png); in docs/screenshots/windows. Builds the program first.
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
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp &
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

desktop=/desktop=pklock,640x400
scene=$PWD/build/windows/tests/win/screenshot_scene.exe
# The desktop's part that holds something: the window, and the dialog it opened if any.
grab() {
  xwd -root -silent -display "$display" | convert xwd:- -crop 640x400+0+0 +repage -trim +repage \
    -bordercolor '#3a6ea5' -border 8 "$out/$1.png"
  echo "$out/$1.png"
}
start_pklock() {
  "$wine" explorer "$desktop" "$PWD/build/windows/src/win/pklock.exe" &
  # Wait for the window to be drawn: more than the desktop's one colour on the screen.
  for _ in $(seq 120); do
    sleep 1
    colours=$(xwd -root -silent -display "$display" | convert xwd:- -crop 640x400+0+0 -format %k info:)
    [[ $colours -gt 8 ]] && break
  done
  sleep 3
}
shoot() {
  "$wine" explorer "$desktop" "$scene" "$1"
  sleep 2
  grab "$2"
}
stop_pklock() {
  "$wine" taskkill /f /im pklock.exe >/dev/null 2>&1 || true
  sleep 2
}

start_pklock
shoot fill window
shoot eye window-password-shown
shoot eye window-password-masked
shoot type window-typed
shoot no-path notice-over-window
shoot close window-typed-after-notice
shoot choose choose-folder
"$wine" explorer "$desktop" "$scene" close
sleep 2
shoot wrong-password wrong-password
"$wine" explorer "$desktop" "$scene" close
sleep 2
shoot encrypt-again encrypt-again
"$wine" explorer "$desktop" "$scene" close
sleep 2
stop_pklock
# A large system font: the window's layout grows with it.
for points in 18 20; do
  "$wine" "$scene" font "$points"
  start_pklock
  shoot fill "window-${points}pt"
  stop_pklock
done
"$wine" "$scene" font 0

# Started on a folder, as a drop onto its icon or "Send to" starts it: opened-on-a-folder.png.
mkdir -p "$WINEPREFIX/drive_c/users/Public/私人文件"
"$wine" explorer "$desktop" "$PWD/build/windows/src/win/pklock.exe" 'C:\users\Public\私人文件' &
sleep 5
grab opened-on-a-folder
stop_pklock
