#!/usr/bin/env bash
# Screenshots of the window and each of its dialogs under a virtual X server, in the zh_CN.UTF-8
# locale and in the C locale: docs/screenshots/zh_CN/*.png and docs/screenshots/C/*.png.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh build gui screenshots
if ! locale -a | grep -qiE '^zh_CN\.utf-?8$'; then
  as_root=()
  [[ $(id -u) -eq 0 ]] || as_root=(sudo)
  "${as_root[@]}" localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi
cmake --preset default
cmake --build --preset default --target gui_screenshots
for locale in zh_CN.UTF-8 C; do
  out=docs/screenshots/${locale%%.*}
  rm -rf "$out"
  env -u LANGUAGE LC_ALL="$locale" LANG="$locale" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x800x24" build/default/tests/gui/gui_screenshots "$out"
  echo "$out: $(ls "$out" | wc -l) pictures"
done
