#!/usr/bin/env bash
# Fails when a tracked C++ source differs from what clang-format makes of it with the checked-in
# .clang-format. To fix: clang-format -i on the files it names.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh format
# One version for everyone: another one lays some lines out differently.
clang_format=${CLANG_FORMAT:-clang-format-14}
git ls-files -z -- '*.h' '*.cpp' | xargs -0 "$clang_format" --dry-run -Werror
echo "format: every source as clang-format writes it"
