#!/usr/bin/env bash
# Builds the fuzz targets of the container reader and runs them for SECONDS in all (default 60),
# seeded with the test vectors and with containers the engine makes. Fails on any finding; the
# input that caused it is kept under build/fuzz/findings, to become a vector under tests/vectors.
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

# Half the time for the reader alone, half for whole decryption runs in a scratch folder (in
# memory where the system offers it: each run flushes files).
scratch=$(mktemp -d -p /dev/shm pklock-fuzz.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for target in container_reader_fuzz restore_fuzz; do
    TMPDIR=$scratch "$bin/$target" -max_total_time=$((seconds / 2)) -max_len=8192 -timeout=10 \
        -rss_limit_mb=1024 -dict=fuzz/container.dict -artifact_prefix="$findings/$target-" \
        -print_final_stats=1 "$corpus" || status=$?
    [[ $status -eq 0 ]] || break
done
if [[ $status -ne 0 || -n "$(ls -A "$findings")" ]]; then
    echo "fuzz: a finding (status $status); inputs in $findings:" >&2
    ls -l "$findings" >&2
    exit 1
fi
echo "fuzz: no finding in $seconds s"
