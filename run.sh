#!/usr/bin/env bash
# Installs what is missing, builds and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh build gui
cmake --preset default
cmake --build --preset default
program=build/default/src/gui/pklock
if [[ ! -x "$program" ]]; then
  echo "The window is not built yet; only the engine and its tests are." >&2
  exit 1
fi
exec "$program"
