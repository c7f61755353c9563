#!/usr/bin/env bash
# The command line on the file systems people keep their files on: ext4, btrfs and xfs through the
# kernel; FAT32 (fusefat), exFAT (exfat-fuse) and NTFS (ntfs-3g) through FUSE, each on a small
# image of its own. On each: a tree round-trips, and a run killed part-way, while encrypting and
# while decrypting, leaves nothing that stops the next run, nor loses a file.
# Usage: scripts/fs-matrix.sh [PKLOCK_CLI] [FILE_SYSTEM...]   (default: the ci build's, all six)
# A file system this machine can't mount (no loop devices, no FUSE, no driver) is skipped and
# said so; every other failure fails the leg. Needs root, as mounting does.
set -euo pipefail
shopt -s extglob globstar nullglob
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/ci/src/cli/pklock-cli}")
shift || true
systems=("$@")
[[ ${#systems[@]} -gt 0 ]] || systems=(ext4 btrfs xfs fat32 exfat ntfs)
for kind in "${systems[@]}"; do
  [[ $kind == @(ext4|btrfs|xfs|fat32|exfat|ntfs) ]] || { echo "fs-matrix: no file system $kind" >&2; exit 2; }
done
[[ -x $cli ]] || { echo "fs-matrix: no command line at $cli: build it first" >&2; exit 2; }
if [[ $(id -u) -ne 0 ]]; then
  echo "fs-matrix: SKIPPED, every file system: mounting images needs root" >&2
  exit 0
fi
scripts/deps.sh fs-matrix

work=$(mktemp -d "${TMPDIR:-/tmp}/pklock-fs.XXXXXX")
# What to undo, noted in files: the checks run in subshells.
cleanup() {
  local point loop
  while read -r point; do umount "$point" 2>/dev/null || umount -l "$point" || true; done \
    < <(cat "$work/mounted" 2>/dev/null)
  # A FUSE driver may hold its loop device a moment after the unmount: detach lazily.
  while read -r loop; do losetup -d "$loop" 2>/dev/null || true; done < <(cat "$work/loops" 2>/dev/null)
  rm -rf "$work"
}
trap cleanup EXIT

python3 scripts/tree.py make "$work/names" names
python3 scripts/tree.py make "$work/ascii" ascii
python3 scripts/tree.py make "$work/many" many
echo "file-system matrix" >"$work/pass"

# The containers the decryptions killed part-way start from, made once here.
cp -r "$work/many" "$work/sealed"
"$cli" encrypt --quiet --password-file "$work/pass" "$work/sealed"

# Why this machine can't mount the file system, or nothing if it can.
cannot_mount() {
  local kind=$1
  case $kind in
    ext4 | btrfs | xfs)
      grep -qw "$kind" /proc/filesystems || modprobe -q "$kind" 2>/dev/null ||
        { echo "the kernel has no $kind driver"; return; } ;;
    *)
      [[ -c /dev/fuse ]] || { echo "no /dev/fuse: FUSE is not available"; return; }
      grep -qw fuse /proc/filesystems || modprobe -q fuse 2>/dev/null ||
        { echo "the kernel has no FUSE"; return; } ;;
  esac
  if [[ $kind != fat32 ]] && ! losetup --find >/dev/null 2>&1; then
    echo "no free loop device: $(losetup --find 2>&1 || true)"
  fi
}

# Runs a command, showing what it said only if it fails: mkfs and the FUSE drivers chat.
quiet() {
  "$@" >"$work/chat" 2>&1 || { local status=$?; cat "$work/chat" >&2; return $status; }
}

# Makes the image, formats and mounts it at $work/$kind.
mount_fresh() {
  local kind=$1 image=$work/$1.img point=$work/$1 device=""
  mkdir "$point"
  case $kind in
    xfs) truncate -s 320M "$image" ;;  # mkfs.xfs makes nothing smaller than 300 MB
    btrfs) truncate -s 128M "$image" ;;
    fat32) truncate -s 40M "$image" ;;  # FAT32 needs 65,525 clusters: 512-byte ones here
    *) truncate -s 48M "$image" ;;
  esac
  if [[ $kind != fat32 ]]; then
    device=$(losetup --find --show "$image")
    echo "$device" >>"$work/loops"
  fi
  case $kind in
    ext4) quiet mkfs.ext4 -F "$device" && mount "$device" "$point" ;;
    btrfs) quiet mkfs.btrfs -f "$device" && mount "$device" "$point" ;;
    xfs) quiet mkfs.xfs -f "$device" && mount "$device" "$point" ;;
    fat32) quiet mkfs.vfat -F 32 -S 512 -s 1 "$image" && quiet fusefat -o rw+ "$image" "$point" ;;
    exfat) quiet mkfs.exfat "$device" && quiet mount.exfat-fuse "$device" "$point" ;;
    ntfs) quiet mkntfs -F -Q "$device" && quiet ntfs-3g "$device" "$point" ;;
  esac
  echo "$point" >>"$work/mounted"
  mountpoint -q "$point" || { echo "$kind: not mounted at $point" >&2; return 1; }
}

# One command-line run whose exit status must be 0; its messages are shown if not.
# Usage: must_pass COMMAND [OPTION...] PATH
must_pass() {
  local status=0
  "$cli" "$@" --quiet --password-file "$work/pass" 2>"$work/said" || status=$?
  if [[ $status -ne 0 ]]; then
    echo "pklock-cli $*: exit $status (0 wanted):" >&2
    sed 's/^/  /' "$work/said" >&2
    return 1
  fi
}

# The containers under a tree, counted without starting a process: the polls below are tight.
containers_in() {
  local found=("$1"/**/*.pk)
  echo ${#found[@]}
}

# Whether a run is under way: encryption once its first container's name is taken, decryption
# once it deleted its first containers (restored files are flushed and their containers deleted
# 32 at a time, or at the end of a folder).
under_way() {
  if [[ $1 == encrypt ]]; then
    [[ $(containers_in "$2") -gt 0 ]]
  else
    [[ $(containers_in "$2") -lt $3 ]]
  fi
}

# Starts a run and kills it (SIGKILL) once it is under way.
kill_midway() {
  local step=$1 tree=$2 status=0 pid state before
  before=$(containers_in "$tree")
  "$cli" "$step" --quiet --password-file "$work/pass" "$tree" 2>"$work/said" &
  pid=$!
  until under_way "$step" "$tree" "$before"; do
    read -r _ _ state _ <"/proc/$pid/stat"
    [[ $state != Z ]] || break
    sleep 0.005
  done
  kill -KILL "$pid" 2>/dev/null || true
  { wait "$pid"; } 2>/dev/null || status=$?  # without bash's own "Killed" line
  if [[ $status -ne 137 ]]; then
    echo "pklock-cli $step $tree: ended (exit $status) before it could be killed part-way:" >&2
    sed 's/^/  /' "$work/said" >&2
    return 1
  fi
  echo "  $step killed: $before containers before, $(containers_in "$tree") after"
}

check_on() {
  local kind=$1 point=$work/$1 names=names
  [[ $kind != fat32 ]] || names=ascii  # fusefat writes 8.3 and ASCII long names only
  # A tree round-trips: nothing plain stays behind, everything comes back under its name.
  cp -r "$work/$names" "$point/tree"
  must_pass encrypt "$point/tree"
  python3 scripts/tree.py sealed "$point/tree"
  must_pass decrypt "$point/tree"
  python3 scripts/tree.py same "$work/$names" "$point/tree"
  # Encryption killed part-way: it resumes and completes, and decrypting brings every file back.
  cp -r "$work/many" "$point/killed"
  kill_midway encrypt "$point/killed"
  must_pass encrypt --skip-containers "$point/killed"
  python3 scripts/tree.py sealed "$point/killed"
  must_pass decrypt "$point/killed"
  python3 scripts/tree.py same "$work/many" "$point/killed" --after-kill
  # Decryption killed part-way, of containers brought from another disk (each file's scrub takes
  # most of a second through fusefat, and the runs above encrypted here already).
  rm -rf "$point/killed"
  cp -r "$work/sealed" "$point/killed"
  kill_midway decrypt "$point/killed"
  must_pass decrypt "$point/killed"
  python3 scripts/tree.py same "$work/many" "$point/killed" --after-kill
}

passed=() failed=() skipped=()
for kind in "${systems[@]}"; do
  started=$SECONDS
  why=$(cannot_mount "$kind")
  if [[ -n $why ]]; then
    echo "fs-matrix: $kind SKIPPED: $why" >&2
    skipped+=("$kind")
    continue
  fi
  # A subshell: the first failing step ends this file system's checks, not the others'. Not
  # in a condition (`if`, `||`), where bash would ignore set -e inside it.
  set +e
  (
    set -e
    mount_fresh "$kind"
    check_on "$kind"
  )
  status=$?
  set -e
  if [[ $status -eq 0 ]]; then
    passed+=("$kind")
    echo "fs-matrix: $kind passed in $((SECONDS - started)) s"
  else
    failed+=("$kind")
    echo "fs-matrix: $kind FAILED after $((SECONDS - started)) s" >&2
  fi
done
echo "fs-matrix: passed: ${passed[*]:-none}; failed: ${failed[*]:-none}; skipped: ${skipped[*]:-none}"
[[ ${#failed[@]} -eq 0 ]]
