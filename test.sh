#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# Usage: ./test.sh [PRESET]   (default; CI gives ci, the same build with warnings as errors)
set -euo pipefail
cd "$(dirname "$0")"
preset=${1:-default}
scripts/deps.sh build gui
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset"
