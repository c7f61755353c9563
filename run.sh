#!/usr/bin/env bash
# Installs what is missing, builds and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh build gui
cmake --preset default
# Just the program: the tests are test.sh's business and would triple the wait.
cmake --build --preset default --target gui
exec build/default/src/gui/pklock "$@"
