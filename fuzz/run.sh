#!/usr/bin/env bash
# Builds the container reader's fuzz target and runs it for SECONDS (default 60), seeded with the
# test vectors and with containers the engine makes. Fails on any finding; the input that caused
# it is kept under build/fuzz/findings, to become a vector under tests/vectors.
# Usage: fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

scripts/deps.sh build fuzz
cmake --preset fuzz
cmake --build --preset fuzz

bin=build/fuzz/fuzz
corpus=build/fuzz/corpus
findings=build/fuzz/findings
rm -rf "$corpus" "$findings"
mkdir -p "$corpus" "$findings"
cp tests/vectors/good/* tests/vectors/bad/* "$corpus/"
"$bin/make_seeds" "$corpus"

status=0
"$bin/container_reader_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
    -rss_limit_mb=1024 -dict=fuzz/container.dict -artifact_prefix="$findings/" \
    -print_final_stats=1 "$corpus" || status=$?
if [[ $status -ne 0 || -n "$(ls -A "$findings")" ]]; then
    echo "fuzz: the container reader failed (status $status); inputs in $findings:" >&2
    ls -l "$findings" >&2
    exit 1
fi
echo "fuzz: no finding in $seconds s"
