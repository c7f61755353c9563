#!/bin/sh
# One step of the benchmark, as hyperfine calls it: bench/step.sh ACTION TOOL STEP CASE
#   prepare  before every timed run: lay the step's input in the work folder afresh (encode:
#            write the case's files; decode: copy the tool's sealed output), flush it to disk
#            and, as root, drop the page, dentry and inode caches
#   run      the timed command, under GNU time, which appends its peak memory (KiB) to a file
#   seal     once before a decode's runs: encrypt the case with TOOL, keep that as the input
#   check    once after a step's runs: the last run left what it should
# TOOL: pklock, base (pklock_once built from --base), floor, scrubs (encode only: the deletions
# and scrubs alone), ccrypt, gpg, 7z, age.
# STEP: encode or decode. CASE: a name pklock_dataset reads (2000x4k, 1x256m, mixed).
# bench/run.sh sets BENCH_BIN, BENCH_BASE, BENCH_SCRATCH, BENCH_RESULTS and GNUPGHOME.
# POSIX sh, not bash: it starts in about 1 ms, which every tool's time carries alike.
set -eu
action=$1 tool=$2 step=$3 case=$4
work=$BENCH_SCRATCH/work
keys=$BENCH_SCRATCH/keys
# base and floor decrypt what today's engine sealed: the containers' layout never changes.
case $tool in base | floor) sealed_by=pklock ;; *) sealed_by=$tool ;; esac
sealed=$BENCH_SCRATCH/sealed/$case/$sealed_by
gpg_args="--batch --pinentry-mode loopback --passphrase-file $keys/pass --compress-algo none"
exec 2>>"$BENCH_RESULTS/steps.log"

settle() {
  sync -f "$work"
  if [ "$(id -u)" -eq 0 ]; then echo 3 >/proc/sys/vm/drop_caches; fi
}

fresh_data() {
  rm -rf "$work"
  mkdir -p "$work"
  "$BENCH_BIN/pklock_dataset" "$work/data" "$case" >/dev/null
}

# The command of one tool and step, run in the work folder on its "data" folder. Compression
# is off where a peer would otherwise spend its time compressing data that does not compress.
command_of() {
  case $tool-$1 in
  pklock-*) echo "$BENCH_BIN/pklock_once $1 data" ;;
  base-*) echo "$BENCH_BASE/pklock_once $1 data" ;;
  floor-*) echo "$BENCH_BIN/pklock_floor $1 data" ;;
  scrubs-encode) echo "$BENCH_BIN/pklock_floor scrubs data" ;;
  ccrypt-encode) echo "ccrypt -e -r -f -k $keys/pass data" ;;
  ccrypt-decode) echo "ccrypt -d -r -f -k $keys/pass data" ;;
  gpg-encode) echo "gpgtar --symmetric --output data.tar.gpg --gpg-args '$gpg_args' data && rm -rf data" ;;
  gpg-decode) echo "gpgtar --decrypt --directory . --gpg-args '$gpg_args' data.tar.gpg && rm data.tar.gpg" ;;
  7z-encode) echo "7zz a -sdel -mhe=on -mx=0 -bso0 -bsp0 -p\"\$(cat $keys/pass)\" data.7z data" ;;
  7z-decode) echo "7zz x -bso0 -bsp0 -p\"\$(cat $keys/pass)\" data.7z && rm data.7z" ;;
  age-encode) echo "tar -cf - data | age -R $keys/age.pub -o data.tar.age && rm -rf data" ;;
  age-decode) echo "age -d -i $keys/age.key data.tar.age | tar -xf - && rm data.tar.age" ;;
  *) echo "step.sh: no tool $tool" >&2; exit 2 ;;
  esac
}

case $action in
prepare)
  if [ "$step" = encode ]; then
    fresh_data
  else
    rm -rf "$work"
    cp -a "$sealed" "$work"
  fi
  settle
  ;;
run)
  cd "$work"
  exec /usr/bin/time -f %M -a -o "$BENCH_RESULTS/memory/$case-$step-$tool.txt" \
    sh -c "$(command_of "$step")"
  ;;
seal)
  [ "$step" = decode ] && [ ! -d "$sealed" ] || exit 0
  fresh_data
  tool=$sealed_by
  (cd "$work" && sh -c "$(command_of encode)")
  mkdir -p "$(dirname "$sealed")"
  mv "$work" "$sealed"
  ;;
check)
  here=$(dirname "$(realpath "$0")")
  cd "$work"
  if [ "$step" = encode ]; then
    left=$(find . -name '*.dat' -type f | head -n 3)
    [ -z "$left" ] || { echo "step.sh: $tool left sources of $case: $left" >&2; exit 1; }
  elif [ "$tool" != floor ]; then
    padded=exact
    case $tool in pklock | base) padded=padded ;; esac
    python3 "$here/same_tree.py" "$BENCH_SCRATCH/sources/$case" data $padded
  fi
  ;;
*) echo "step.sh: unknown action $action" >&2; exit 2 ;;
esac
