#!/usr/bin/env bash
# Times the engine beside its floor, a base commit's engine and the tools a user might pick
# instead, with hyperfine, and writes the tables and the plot.
# Usage: bench/run.sh [--base COMMIT] [--quick] [--full] [--runs N] [--cases CASE,…]
#                     [--no-peers] [--dir SCRATCH] [--out RESULTS] [--update-doc]
#   --base COMMIT  also time pklock_once built from COMMIT (in a temporary git worktree)
#   --quick        a smoke run: small cases, 2 runs each
#   --full         adds a 1 GiB file
#   --out RESULTS  where the results go: bench/results (build/bench/quick-results with --quick)
#   --update-doc   writes the figures into BENCHMARKS.md (between its "figures" markers)
# Run it as root so that the caches can be dropped before every timed run.
# Writes into RESULTS: rounds/ (hyperfine's JSON and Markdown of each round), one JSON per case
# and step gathering the rounds, memory/ (GNU time's peak of each run), results.md (the
# tables), plot-*.csv and throughput.png.
set -euo pipefail
# All in one function, read whole before it starts: editing this file during a run is safe.
main() {
  cd "$(dirname "$0")/.."
  repo=$PWD

  base="" quick=0 full=0 runs="" only="" peers=1 update_doc=0 results=""
  scratch=$repo/build/bench/scratch  # the work tree's file system: /tmp may be a tmpfs
  while [[ $# -gt 0 ]]; do
    case $1 in
      --base) base=$2; shift ;;
      --quick) quick=1 ;;
      --full) full=1 ;;
      --runs) runs=$2; shift ;;
      --cases) only=$2; shift ;;
      --no-peers) peers=0 ;;
      --dir) scratch=$(realpath -m "$2")/pklock-bench-scratch; shift ;;
      --out) results=$(realpath -m "$2"); shift ;;
      --update-doc) update_doc=1 ;;
      *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
  done

  scripts/deps.sh build bench
  cmake --preset bench >/dev/null
  cmake --build --preset bench

  # Each case: its data set and whether the peers run on it. The first is the one the small-file
  # targets are set on; the peers' cases are one large file, many small files and a mixed tree.
  if [[ $quick -eq 1 ]]; then
    runs=${runs:-2}
    results=${results:-$repo/build/bench/quick-results}
    cases=("200x4k engine" "50x4k peers" "mixed peers" "1x16m peers")
  else
    runs=${runs:-5}
    cases=("2000x4k engine" "300x64k engine" "60x1m engine" "1x64m engine"
           "500x4k peers" "mixed peers" "1x256m peers")
    if [[ $full -eq 1 ]]; then cases+=("1x1g engine"); fi
  fi
  results=${results:-$repo/bench/results}
  base_tree=""
  cleanup() {
    if [[ -n $base_tree ]]; then
      git -C "$repo" worktree remove --force "$base_tree/src" 2>/dev/null || true
      rm -rf "$base_tree"
    fi
    if [[ -d $scratch/keys/gnupg ]]; then GNUPGHOME=$scratch/keys/gnupg gpgconf --kill gpg-agent || true; fi
    rm -rf "$scratch"
  }
  trap cleanup EXIT

  export BENCH_BIN=$repo/build/bench/bench BENCH_BASE="" BENCH_SCRATCH=$scratch \
    BENCH_RESULTS=$results GNUPGHOME=$scratch/keys/gnupg
  engines=pklock
  if [[ -n $base ]]; then
    # The base's own engine and pklock_once, built outside the work tree and removed at the end.
    base_tree=$(mktemp -d "${TMPDIR:-/tmp}/pklock-base.XXXXXX")
    git -C "$repo" worktree add --detach "$base_tree/src" "$base" >/dev/null
    cmake -S "$base_tree/src" -B "$base_tree/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DPKLOCK_BUILD_BENCH=ON -DPKLOCK_BUILD_TESTS=OFF -DPKLOCK_BUILD_GUI=OFF >/dev/null
    cmake --build "$base_tree/build" --target pklock_once -j2
    BENCH_BASE=$base_tree/build/bench
    engines=pklock,base
  fi

  # Only what a run writes: --out may name a folder that holds other files.
  rm -rf "$scratch" "$results/memory" "$results/rounds"
  rm -f "$results"/*-{encode,decode}.{json,md} "$results"/*.size "$results"/plot-*.csv \
    "$results"/{notes.txt,steps.log,results.md,throughput.png}
  mkdir -p "$scratch/keys" "$results/memory" "$results/rounds" "$GNUPGHOME"
  chmod 700 "$GNUPGHOME"
  # gpg, ccrypt and 7-Zip take this passphrase; age -p asks on a terminal only, so age encrypts
  # to a generated key pair instead (an X25519 recipient and its identity file).
  echo "benchmark password" >"$scratch/keys/pass"
  age-keygen -o "$scratch/keys/age.key" 2>/dev/null
  age-keygen -y "$scratch/keys/age.key" >"$scratch/keys/age.pub"

  drop="no: not root, caches stay warm"
  if [[ $(id -u) -eq 0 ]]; then drop="yes, before every timed run"; fi
  {
    echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "engine: $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- src/aes || echo ' with changes')"
    if [[ -n $base ]]; then echo "base: $(git rev-parse --short "$base")"; fi
    echo "cpu: $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -n 1), $(nproc) cores"
    echo "kernel: $(uname -sr)"
    echo "file system: $(findmnt -n -o FSTYPE -T "$scratch")"
    echo "caches dropped: $drop"
    echo "runs: $runs"
    echo "load before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
  } >"$results/notes.txt"

  for entry in "${cases[@]}"; do
    read -r case group <<<"$entry"
    [[ -z $only || ",$only," == *",$case,"* ]] || continue
    tools=$engines,floor
    if [[ $group == peers && $peers -eq 1 ]]; then tools+=,ccrypt,gpg,7z,age; fi
    # The sources the decrypted trees are compared with, and the case's file count and bytes.
    "$BENCH_BIN/pklock_dataset" "$scratch/sources/$case" "$case" >"$results/$case.size"
    for step in encode decode; do
      step_tools=$tools
      # The small-file case's encryption also beside its deletions and scrubs alone.
      if [[ $step == encode && $case == *x4k && $group == engine ]]; then step_tools+=,scrubs; fi
      # Rounds of one run of each tool, the order reversed every other round: the disk's latency
      # drifts over minutes, and each tool's runs in a block of their own would each meet another
      # stretch of it. report.py gathers the rounds into one JSON per case and step.
      reversed=$(tr ',' '\n' <<<"$step_tools" | tac | paste -sd ,)
      for ((round = 1; round <= runs; round++)); do
        order=$step_tools
        if ((round % 2 == 0)); then order=$reversed; fi
        echo "== $case $step, round $round of $runs: $order" >&2
        if ! hyperfine -N --style basic --runs 1 -L tool "$order" \
            --setup "bench/step.sh seal {tool} $step $case" \
            --prepare "bench/step.sh prepare {tool} $step $case" \
            --cleanup "bench/step.sh check {tool} $step $case" \
            --export-json "$results/rounds/$case-$step-$round.json" \
            --export-markdown "$results/rounds/$case-$step-$round.md" \
            "bench/step.sh run {tool} $step $case"; then
          echo "run.sh: $case $step failed; the steps' errors:" >&2
          tail -n 20 "$results/steps.log" >&2
          exit 1
        fi
      done
    done
    rm -rf "$scratch/sealed/$case" "$scratch/sources/$case"
  done
  echo "load after: $(cut -d ' ' -f 1-3 /proc/loadavg)" >>"$results/notes.txt"

  report=(python3 bench/report.py "$results")
  if [[ $update_doc -eq 1 ]]; then report+=(--update BENCHMARKS.md); fi
  "${report[@]}"
  gnuplot -e "dir='$results'" bench/plot.gp
  echo "Tables in $results/results.md, plot in $results/throughput.png"
}
main "$@"
