#!/usr/bin/env bash
# Builds the engine in Release with the benchmark harness, measures it beside its floors and
# plots the figures. Usage: bench/run.sh [--full] [--reps N] [--dir SCRATCH] [--no-drop-caches]
# --full adds a 1 GiB file. Writes bench/results/results.{json,csv,md} and throughput.png.
# Run as root so that the page cache can be dropped before every measured step.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build bench
cmake --preset bench
cmake --build --preset bench
out=bench/results
mkdir -p "$out"
# On the work tree's own file system, not /tmp, which may be a tmpfs where a flush costs nothing.
build/bench/bench/pklock_bench --dir build/bench/scratch --out "$out/results" "$@"
gnuplot -e "results='$out/results.csv'; image='$out/throughput.png'" bench/plot.gp
echo "Figures in $out/results.md, plot in $out/throughput.png"
